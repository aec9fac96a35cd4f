/*
 * Creates the main window's controls at fixed pixel positions and gives them captions, fonts, tips
 * and starting texts. Small builders in the unnamed namespace make one kind of control apiece, and
 * they share one helper that sets name and geometry. setupUi() calls them frame by frame, the
 * parent before its children, keeps the results in the struct's pointers and at the end links the
 * keyboard focus order over the finished controls. No signal is connected here, so the controls do
 * nothing until other code attaches to them.
 */
#include "MainWindowUi.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "CodeLists.h"
#include "RegisterMap.h"
#include "ReplyDecoder.h"
#include "UiFont.h"

namespace {

// Point sizes of the layout; everything else uses the window font.
constexpr double kWindowPt = 14.25;
constexpr double kTitlePt = 27.75;
constexpr double kSmallPt = 9;
constexpr double kMediumPt = 10.5;

// Shared by the port's baud list and the module's, as both are filled from the same code list.
const QString kRateTip = QStringLiteral("PC端不支持43000");
// The tips name the offsets the module keeps.
QString moduleOffsetTenths(int tenths) {
    // The C locale keeps the number in the tip independent of the user's regional settings.
    return device::tenthsText(float(tenths), QLocale::c());
}
// The short form, for the frames; the text boxes carry the longer wording below with the same two
// limits.
const QString kOffsetRangeTip =
    QStringLiteral("(%1-%2)").arg(moduleOffsetTenths(device::kModuleOffsetTenths.min),
                                  moduleOffsetTenths(device::kModuleOffsetTenths.max));
const QString kOffsetTip = QStringLiteral("设置范围为(%1~%2)")
                               .arg(moduleOffsetTenths(device::kModuleOffsetTenths.min),
                                    moduleOffsetTenths(device::kModuleOffsetTenths.max));
const QString kTemperatureTip = QStringLiteral("传感器探测到的温度");

// Hands the widget back with its own type, so that a caller can create, place and store it in one
// expression. There is no layout manager: a control stays where it is put when the window changes
// size.
template <typename W>
W* place(W* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    // Positions count from the parent's top left corner. ComboPort at (8, 16) inside Frame1 at
    // (16, 56) therefore lies at (24, 72) in the window, and moving a frame moves what it holds.
    widget->setGeometry(left, top, width, height);
    return widget;
}

QGroupBox* frame(QWidget* parent, const char* name, const QString& caption, int left, int top,
                 int width, int height, double pt) {
    auto* box = place(new QGroupBox(caption, parent), name, left, top, width, height);
    // Children that set no font of their own inherit this one from the frame.
    box->setFont(songFont(pt));
    return box;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, int left, int top,
                    int width, int height, double pt = 0) {
    auto* b = place(new QPushButton(caption, parent), name, left, top, width, height);
    // Size 0 means that no font is set, and the button then takes over its parent's.
    if (pt > 0) b->setFont(songFont(pt));
    // A button takes the keyboard focus as VB buttons do, so the focus order holds.
    b->setFocusPolicy(Qt::StrongFocus);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter in a text
    // box could then press it.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* textBox(QWidget* parent, const char* name, const QString& text, int left, int top,
                   int width, int height, const QString& tip = {}) {
    auto* edit = place(new QLineEdit(text, parent), name, left, top, width, height);
    edit->setAlignment(Qt::AlignCenter);
    edit->setFont(songFont(kWindowPt));
    // Without a tip of its own a control shows its parent's, because Qt passes an unanswered
    // tooltip request upwards.
    if (!tip.isEmpty()) edit->setToolTip(tip);
    return edit;
}

// The look every list shares.
QComboBox* listOf(QWidget* parent, const char* name, int left, int top, int width, int height,
                  double pt, const QString& tip) {
    auto* list = place(new QComboBox(parent), name, left, top, width, height);
    list->setFont(songFont(pt));
    if (!tip.isEmpty()) list->setToolTip(tip);
    return list;
}

// A list of plain texts. The entries carry no data, so a reader has to go by the text or the
// index, unlike with codeList().
QComboBox* fixedList(QWidget* parent, const char* name, const QStringList& entries, int left,
                     int top, int width, int height, double pt, const QString& tip = {}) {
    auto* list = listOf(parent, name, left, top, width, height, pt, tip);
    list->addItems(entries);
    // Adding the first entry to an empty box selects it; -1 takes that back, so that nothing looks
    // chosen. For a list without entries this changes nothing.
    list->setCurrentIndex(-1);
    return list;
}

// A list of the module's codes: each entry's text is its name, its data the code.
QComboBox* codeList(QWidget* parent, const char* name, device::CodeList codes, int left, int top,
                    int width, int height, double pt, const QString& tip = {}) {
    auto* list = listOf(parent, name, left, top, width, height, pt, tip);
    // Adding in position order makes the box's index equal to the position in the code list. A
    // position without a code would get 0 as its data.
    for (int position = 0; position < device::entryCount(codes); ++position)
        list->addItem(QString::fromLatin1(device::nameOfPosition(codes, position)),
                      int(device::codeOfPosition(codes, position).value_or(0)));
    // Undoes the selection that the first added entry brought, so that no code is shown before one
    // is chosen.
    list->setCurrentIndex(-1);
    return list;
}

}  // namespace

// The struct's pointers have no initial value, so nothing may use them before this has run. The
// widgets belong to their Qt parents, the window or a frame on it, and go with them; the struct
// deletes nothing. A second call on the same window would build a second set of controls on top of
// the first.
void MainWindowUi::setupUi(QWidget* w) {
    // The window is found by its name like every control on it.
    if (w->objectName().isEmpty()) w->setObjectName(QStringLiteral("frmMain"));
    // Children without a font of their own inherit this one.
    w->setFont(songFont(kWindowPt));

    Label5 = place(new QLabel(QStringLiteral("TM48 调试软件"), w), "Label5", 15, 8, 644, 41);
    Label5->setAlignment(Qt::AlignCenter);
    Label5->setFont(songFont(kTitlePt, true));
    Label5->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));

    Frame1 = frame(w, "Frame1", QStringLiteral("通迅口"), 16, 56, 254, 73, kSmallPt);
    // Starts without entries; the port names have to be added after the setup.
    ComboPort = fixedList(Frame1, "ComboPort", {}, 8, 16, 65, 20, kSmallPt);
    // The PC's rates are the module's: the port can follow whatever the module is set to.
    Combt = codeList(Frame1, "Combt", device::CodeList::Baud, 80, 16, 81, 22, kMediumPt, kRateTip);
    // These two describe the PC's port and hold plain texts, while usart_stop and usart_PS further
    // down hold the module's codes as data. An index or value from one kind must not be used for
    // the other.
    StopBit = fixedList(Frame1, "StopBit", {"1", "2"}, 168, 16, 81, 22, kMediumPt,
                        QStringLiteral("不支持1.5位"));
    Parity = fixedList(Frame1, "Parity", {"None", "Odd", "Even"}, 168, 40, 81, 22, kMediumPt,
                       QStringLiteral("校验"));
    cmdClosePort = button(Frame1, "cmdClosePort", QStringLiteral("关闭"), 32, 40, 37, 23, kSmallPt);
    cmdOpenPort = button(Frame1, "cmdOpenPort", QStringLiteral("打开"), 96, 39, 39, 23, kSmallPt);
    // Lies beyond the frame's right edge: the frame hides it, the keyboard still reaches it.
    Command1 = button(Frame1, "Command1", QStringLiteral("自动查找"), 272, 15, 97, 49, kWindowPt);
    Command1->setToolTip(QStringLiteral("请先关闭串口"));

    // The address of the device to be configured, as the tip says. It is a separate box from
    // fhGPRSaddr in Frame5, which sits between the buttons that set and read the station address.
    Frame15 = frame(w, "Frame15", QStringLiteral("地址"), 280, 72, 65, 54, kMediumPt);
    Slaveaddr = textBox(Frame15, "Slaveaddr", QStringLiteral("0"), 7, 21, 49, 25,
                        QStringLiteral("需要配置的设备的站地址"));

    Command16 = button(w, "Command16", QStringLiteral("复位通信参数"), 472, 88, 89, 33, kSmallPt);
    Command16->setToolTip(QStringLiteral(
        "在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1"));
    // Passes no point size and so shows the window's font of 14.25 points.
    Command38 = button(w, "Command38", QStringLiteral("重启模块"), 584, 88, 89, 33);

    Frame3 = frame(w, "Frame3", QStringLiteral("实时温度(℃)"), 18, 144, 209, 117, kMediumPt);
    CH1 = textBox(Frame3, "CH1", {}, 7, 21, 113, 25, kTemperatureTip);
    Command8 = button(Frame3, "Command8", QStringLiteral("读取"), 135, 21, 57, 25, kWindowPt);
    CH2 = textBox(Frame3, "CH2", {}, 6, 51, 113, 25, kTemperatureTip);
    Command9 = button(Frame3, "Command9", QStringLiteral("读取"), 134, 51, 57, 25, kWindowPt);
    Command12 = button(Frame3, "Command12", QStringLiteral("读取所有"), 45, 84, 111, 25, kMediumPt);

    Frame2 = frame(w, "Frame2", QStringLiteral("偏移值设置"), 240, 144, 209, 117, kMediumPt);
    // The buttons in this frame have no tip and show this one; the two text boxes show their own.
    Frame2->setToolTip(kOffsetRangeTip);
    // At top 0 the button sits on the frame's caption line, at the right end: 156 + 52 = 208 of
    // 209 pixels.
    Command24 = button(Frame2, "Command24", QStringLiteral("Reset"), 156, 0, 52, 22, kSmallPt);
    Command3 = button(Frame2, "Command3", QStringLiteral("设置"), 8, 24, 57, 25, kWindowPt);
    just1 = textBox(Frame2, "just1", QStringLiteral("0"), 72, 24, 57, 25, kOffsetTip);
    Command2 = button(Frame2, "Command2", QStringLiteral("读取"), 144, 24, 57, 25, kWindowPt);
    Command13 = button(Frame2, "Command13", QStringLiteral("设置"), 9, 54, 57, 25, kWindowPt);
    just2 = textBox(Frame2, "just2", QStringLiteral("0"), 73, 54, 57, 25, kOffsetTip);
    Command14 = button(Frame2, "Command14", QStringLiteral("读取"), 145, 54, 57, 25, kWindowPt);
    Command19 = button(Frame2, "Command19", QStringLiteral("设置所有"), 9, 84, 90, 25, kMediumPt);
    Command22 = button(Frame2, "Command22", QStringLiteral("读取所有"), 108, 84, 93, 25, kMediumPt);

    Frame4 = frame(w, "Frame4", QStringLiteral("传感器类型设置"), 464, 144, 209, 60, kMediumPt);
    Frame4->setToolTip(kOffsetRangeTip);
    Command26 = button(Frame4, "Command26", QStringLiteral("设置"), 9, 24, 49, 25, kWindowPt);
    sensor_type = codeList(Frame4, "sensor_type", device::CodeList::SensorType, 66, 24, 73, 22,
                           kMediumPt, QStringLiteral("根据不同模块选择类型"));
    // Editable so that the box can show a prompt that is not one of its entries.
    sensor_type->setEditable(true);
    // Without this, Enter after typing would add the typed text as a new entry, one that has no
    // code as its data.
    sensor_type->setInsertPolicy(QComboBox::NoInsert);
    sensor_type->setCurrentIndex(-1);
    // Has to follow the index: setting an index on an editable box rewrites its text, to an empty
    // one for -1, and would wipe the prompt.
    sensor_type->setEditText(QStringLiteral("请选择"));
    Command27 = button(Frame4, "Command27", QStringLiteral("读取"), 144, 24, 50, 25, kWindowPt);

    Frame8 = frame(w, "Frame8", QStringLiteral("ID"), 464, 208, 209, 61, kMediumPt);
    random_ID = textBox(Frame8, "random_ID", {}, 7, 24, 113, 25, QStringLiteral("硬件随机编号"));
    Command36 = button(Frame8, "Command36", QStringLiteral("读取"), 135, 24, 57, 25, kWindowPt);

    Frame5 = frame(w, "Frame5", QStringLiteral("站地址设置"), 18, 264, 209, 65, kMediumPt);
    Command21 = button(Frame5, "Command21", QStringLiteral("设置"), 8, 24, 57, 25, kWindowPt);
    fhGPRSaddr = textBox(Frame5, "fhGPRSaddr", QStringLiteral("1"), 72, 24, 57, 25);
    Command20 = button(Frame5, "Command20", QStringLiteral("读取"), 144, 24, 57, 25, kWindowPt);

    Frame7 = frame(w, "Frame7", QStringLiteral("波特率"), 240, 264, 209, 65, kMediumPt);
    Command6 = button(Frame7, "Command6", QStringLiteral("设置"), 8, 24, 49, 25, kWindowPt);
    // Filled from the same code list as Combt, so an index stands for the same rate in both boxes.
    bt = codeList(Frame7, "bt", device::CodeList::Baud, 64, 24, 81, 22, kMediumPt, kRateTip);
    Command7 = button(Frame7, "Command7", QStringLiteral("读取"), 152, 24, 49, 25, kWindowPt);

    Frame6 = frame(w, "Frame6", QStringLiteral("模块温度"), 464, 272, 209, 57, kMediumPt);
    NtcTemp = textBox(Frame6, "NtcTemp", QStringLiteral("0"), 16, 24, 113, 25,
                      QStringLiteral("模块内部自身的温度，也是热电偶冷端温度"));
    Command25 = button(Frame6, "Command25", QStringLiteral("读取"), 144, 24, 57, 25, kWindowPt);

    Frame24 = frame(w, "Frame24", QStringLiteral("停止位"), 16, 336, 209, 57, kMediumPt);
    Command64 = button(Frame24, "Command64", QStringLiteral("设置"), 8, 24, 49, 25, kWindowPt);
    usart_stop = codeList(Frame24, "usart_stop", device::CodeList::StopBits, 64, 24, 81, 22,
                          kMediumPt, QStringLiteral("PC端不支持1.5，可使用2.0停止位测试"));
    Command65 = button(Frame24, "Command65", QStringLiteral("读取"), 152, 24, 49, 25, kWindowPt);

    Frame23 = frame(w, "Frame23", QStringLiteral("校验"), 240, 336, 209, 59, kMediumPt);
    Command60 = button(Frame23, "Command60", QStringLiteral("设置"), 8, 24, 49, 25, kWindowPt);
    usart_PS = codeList(Frame23, "usart_PS", device::CodeList::Parity, 64, 24, 81, 22, kMediumPt);
    Command55 = button(Frame23, "Command55", QStringLiteral("读取"), 152, 24, 49, 25, kWindowPt);

    Command23 = button(w, "Command23", QStringLiteral("CLR"), 600, 392, 55, 22, kWindowPt);
    txtMonitor = place(new QPlainTextEdit(w), "txtMonitor", 16, 400, 657, 107);
    txtMonitor->setFont(songFont(kSmallPt));
    txtMonitor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A long run without spaces may break anywhere. With the horizontal scroll bar off, text
    // beyond the right edge could not be reached.
    txtMonitor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A bar that is there from the start keeps the wrap width constant, so lines do not wrap anew
    // when the text outgrows the pane.
    txtMonitor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtMonitor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab would otherwise type a tab into the monitor. As the monitor comes first in the focus
    // order, the keyboard would be stuck there.
    txtMonitor->setTabChangesFocus(true);

    // "CLR" overlaps the monitor's top edge and stays clickable above it.
    txtMonitor->raise();
    // Raised last, since a raise puts a widget above all its siblings. The button spans 392 to 414
    // and the monitor starts at 400, so they share 14 pixels.
    Command23->raise();

    // The Tab key's path, which follows neither the positions nor the order of creation. A new
    // control needs a place here as well, or it stays where its creation put it in the chain.
    QWidget* const order[] = {
        txtMonitor,   Command21,   Command20, Command6,   Command7,  fhGPRSaddr,  bt,
        cmdClosePort, cmdOpenPort, ComboPort, just1,      Command2,  Command3,    CH1,
        Command8,     Combt,       Command1,  Command9,   CH2,       Command12,   Command13,
        Command14,    just2,       Command19, Command22,  Command24, sensor_type, Command27,
        Command26,    Command25,   NtcTemp,   usart_stop, Command65, Command64,   Command60,
        Command55,    usart_PS,    Command23, Slaveaddr,  Parity,    StopBit,     Command36,
        random_ID,    Command38,   Command16};
    // A call puts the second widget right after the first, so the pairs have to be linked from
    // front to back. The controls must already be in the same window, which is why this comes
    // last.
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}
