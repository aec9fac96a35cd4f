// Every control of the main window as the layout tables give it, written out here once more
// by hand: a moved control, a changed caption, a typo in a tip or a wrong point size fails.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "AppRig.h"
#include "TestRegistry.h"
#include "UiFont.h"

namespace {

// The kinds of control the tables name.
enum class Kind { Label, Frame, Button, TextBox, FixedList, EditableList, Monitor };

// The point size of the window's panel, and of the rows below that set no smaller or larger one of
// their own.
constexpr double kWindowPt = 14.25;
const QColor kTitleBlue(0, 0, 255);  // the only label is the title
const QString kWindow = QStringLiteral("frmMain");

// One expected control. Rows are filled by position, so the order of the fields is part of the
// table: bold comes last with a default, which lets the title be the one row that spells it out.
struct Control {
    // Serves both as the object name to search for and as the tag of the control's test row, so it
    // has to be unique.
    const char* name;
    QString parent;  // kWindow or the frame's name
    Kind kind;
    // Relative to the parent, so a control inside a frame counts from the frame's corner, not the
    // window's.
    QRect geometry;
    // For a fixed list this stays empty and is not compared; such a row is checked through its
    // entries.
    QString caption;  // caption, title, initial text, or an editable list's text
    QStringList entries;
    double pointSize;
    QString tip;
    bool bold = false;
};

// The order matters, because the lists are compared entry by entry and a rate is chosen by its
// position: 9600 is at 5, 43000 at 8, 115200 at 11. The port panel and the module's rate list
// share this one table.
const QStringList kRates = {"300",   "600",   "1200",  "2400",  "4800",  "9600",
                            "19200", "38400", "43000", "56000", "57600", "115200"};

// clang-format off
const QList<Control> kControls = {
    // On the window.
    {"Label5", kWindow, Kind::Label, {15, 8, 644, 41}, "TM48 调试软件", {}, 27.75, {}, true},
    {"Frame1", kWindow, Kind::Frame, {16, 56, 254, 73}, "通迅口", {}, 9, {}},
    {"Frame15", kWindow, Kind::Frame, {280, 72, 65, 54}, "地址", {}, 10.5, {}},
    {"Command16", kWindow, Kind::Button, {472, 88, 89, 33}, "复位通信参数", {}, 9,
     "在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1"},
    {"Command38", kWindow, Kind::Button, {584, 88, 89, 33}, "重启模块", {}, kWindowPt, {}},
    {"Frame3", kWindow, Kind::Frame, {18, 144, 209, 117}, "实时温度(℃)", {}, 10.5, {}},
    {"Frame2", kWindow, Kind::Frame, {240, 144, 209, 117}, "偏移值设置", {}, 10.5, "(-12.8-12.7)"},
    {"Frame4", kWindow, Kind::Frame, {464, 144, 209, 60}, "传感器类型设置", {}, 10.5,
     "(-12.8-12.7)"},
    {"Frame8", kWindow, Kind::Frame, {464, 208, 209, 61}, "ID", {}, 10.5, {}},
    {"Frame5", kWindow, Kind::Frame, {18, 264, 209, 65}, "站地址设置", {}, 10.5, {}},
    {"Frame7", kWindow, Kind::Frame, {240, 264, 209, 65}, "波特率", {}, 10.5, {}},
    {"Frame6", kWindow, Kind::Frame, {464, 272, 209, 57}, "模块温度", {}, 10.5, {}},
    {"Frame24", kWindow, Kind::Frame, {16, 336, 209, 57}, "停止位", {}, 10.5, {}},
    {"Frame23", kWindow, Kind::Frame, {240, 336, 209, 59}, "校验", {}, 10.5, {}},
    {"Command23", kWindow, Kind::Button, {600, 392, 55, 22}, "CLR", {}, kWindowPt, {}},
    {"txtMonitor", kWindow, Kind::Monitor, {16, 400, 657, 107},
     "本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n", {}, 9, {}},

    // "通迅口": the port list is empty here because no port could be opened at load.
    {"ComboPort", "Frame1", Kind::FixedList, {8, 16, 65, 20}, {}, {}, 9, {}},
    {"Combt", "Frame1", Kind::FixedList, {80, 16, 81, 22}, {}, kRates, 10.5, "PC端不支持43000"},
    {"StopBit", "Frame1", Kind::FixedList, {168, 16, 81, 22}, {}, {"1", "2"}, 10.5, "不支持1.5位"},
    {"Parity", "Frame1", Kind::FixedList, {168, 40, 81, 22}, {}, {"None", "Odd", "Even"}, 10.5,
     "校验"},
    {"cmdClosePort", "Frame1", Kind::Button, {32, 40, 37, 23}, "关闭", {}, 9, {}},
    {"cmdOpenPort", "Frame1", Kind::Button, {96, 39, 39, 23}, "打开", {}, 9, {}},
    {"Command1", "Frame1", Kind::Button, {272, 15, 97, 49}, "自动查找", {}, kWindowPt,
     "请先关闭串口"},

    // "地址"
    {"Slaveaddr", "Frame15", Kind::TextBox, {7, 21, 49, 25}, "0", {}, kWindowPt,
     "需要配置的设备的站地址"},

    // "实时温度(℃)"
    {"CH1", "Frame3", Kind::TextBox, {7, 21, 113, 25}, "", {}, kWindowPt, "传感器探测到的温度"},
    {"Command8", "Frame3", Kind::Button, {135, 21, 57, 25}, "读取", {}, kWindowPt, {}},
    {"CH2", "Frame3", Kind::TextBox, {6, 51, 113, 25}, "", {}, kWindowPt, "传感器探测到的温度"},
    {"Command9", "Frame3", Kind::Button, {134, 51, 57, 25}, "读取", {}, kWindowPt, {}},
    {"Command12", "Frame3", Kind::Button, {45, 84, 111, 25}, "读取所有", {}, 10.5, {}},

    // "偏移值设置"
    {"Command24", "Frame2", Kind::Button, {156, 0, 52, 22}, "Reset", {}, 9, {}},
    {"Command3", "Frame2", Kind::Button, {8, 24, 57, 25}, "设置", {}, kWindowPt, {}},
    {"just1", "Frame2", Kind::TextBox, {72, 24, 57, 25}, "0", {}, kWindowPt,
     "设置范围为(-12.8~12.7)"},
    {"Command2", "Frame2", Kind::Button, {144, 24, 57, 25}, "读取", {}, kWindowPt, {}},
    {"Command13", "Frame2", Kind::Button, {9, 54, 57, 25}, "设置", {}, kWindowPt, {}},
    {"just2", "Frame2", Kind::TextBox, {73, 54, 57, 25}, "0", {}, kWindowPt,
     "设置范围为(-12.8~12.7)"},
    {"Command14", "Frame2", Kind::Button, {145, 54, 57, 25}, "读取", {}, kWindowPt, {}},
    {"Command19", "Frame2", Kind::Button, {9, 84, 90, 25}, "设置所有", {}, 10.5, {}},
    {"Command22", "Frame2", Kind::Button, {108, 84, 93, 25}, "读取所有", {}, 10.5, {}},

    // "传感器类型设置"
    {"Command26", "Frame4", Kind::Button, {9, 24, 49, 25}, "设置", {}, kWindowPt, {}},
    {"sensor_type", "Frame4", Kind::EditableList, {66, 24, 73, 22}, "请选择",
     {"PT100", "PT1000", "K", "J", "R", "S", "T", "E", "B", "N", "RES"}, 10.5,
     "根据不同模块选择类型"},
    {"Command27", "Frame4", Kind::Button, {144, 24, 50, 25}, "读取", {}, kWindowPt, {}},

    // "ID"
    {"random_ID", "Frame8", Kind::TextBox, {7, 24, 113, 25}, "", {}, kWindowPt, "硬件随机编号"},
    {"Command36", "Frame8", Kind::Button, {135, 24, 57, 25}, "读取", {}, kWindowPt, {}},

    // "站地址设置"
    {"Command21", "Frame5", Kind::Button, {8, 24, 57, 25}, "设置", {}, kWindowPt, {}},
    {"fhGPRSaddr", "Frame5", Kind::TextBox, {72, 24, 57, 25}, "1", {}, kWindowPt, {}},
    {"Command20", "Frame5", Kind::Button, {144, 24, 57, 25}, "读取", {}, kWindowPt, {}},

    // "波特率"
    {"Command6", "Frame7", Kind::Button, {8, 24, 49, 25}, "设置", {}, kWindowPt, {}},
    {"bt", "Frame7", Kind::FixedList, {64, 24, 81, 22}, {}, kRates, 10.5, "PC端不支持43000"},
    {"Command7", "Frame7", Kind::Button, {152, 24, 49, 25}, "读取", {}, kWindowPt, {}},

    // "模块温度"
    {"NtcTemp", "Frame6", Kind::TextBox, {16, 24, 113, 25}, "0", {}, kWindowPt,
     "模块内部自身的温度，也是热电偶冷端温度"},
    {"Command25", "Frame6", Kind::Button, {144, 24, 57, 25}, "读取", {}, kWindowPt, {}},

    // "停止位"
    {"Command64", "Frame24", Kind::Button, {8, 24, 49, 25}, "设置", {}, kWindowPt, {}},
    {"usart_stop", "Frame24", Kind::FixedList, {64, 24, 81, 22}, {}, {"1.0", "1.5", "2.0"}, 10.5,
     "PC端不支持1.5，可使用2.0停止位测试"},
    {"Command65", "Frame24", Kind::Button, {152, 24, 49, 25}, "读取", {}, kWindowPt, {}},

    // "校验"
    {"Command60", "Frame23", Kind::Button, {8, 24, 49, 25}, "设置", {}, kWindowPt, {}},
    {"usart_PS", "Frame23", Kind::FixedList, {64, 24, 81, 22}, {}, {"NONE", "ODD", "EVEN"}, 10.5,
     {}},
    {"Command55", "Frame23", Kind::Button, {152, 24, 49, 25}, "读取", {}, kWindowPt, {}},
};
// clang-format on

constexpr int kControlCount = 57;

}  // namespace

// Lets QTest carry a Kind in a data column. It has to stand at global scope, after the enum and
// before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(Kind)

class tst_Layout : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;
    // One window serves all the tests here, so they must read it and leave it unchanged; a test
    // that edits a control would upset the ones after it. It is a pointer because the settings
    // folder has to be chosen before the rig is built.
    std::unique_ptr<AppRig> rig_;

private slots:
    // The order counts: the settings are pointed at the temporary folder and emptied before the
    // rig exists, so that no saved port or rate can change what the window shows after loading.
    void initTestCase() {
        QVERIFY(settingsDir_.isValid());
        AppRig::useSettingsFolder(settingsDir_.path());
        AppRig::settings()->clear();
        rig_ = std::make_unique<AppRig>();
        // Has to be set before load(), which is when the ports are probed; with a port present the
        // row for ComboPort would no longer match.
        rig_->serial.openable = {};
        rig_->load();
    }
    // Takes the window down while the temporary settings folder still exists, since that folder
    // goes with the test object itself.
    void cleanupTestCase() { rig_.reset(); }

    void theWindow() {
        const frmMain& w = *rig_->window;
        QCOMPARE(w.objectName(), kWindow);
        // The layout's client area is the panel below the menu bar; the bar adds its height.
        const QWidget& panel = *w.panel();
        QCOMPARE(panel.size(), QSize(686, 529));
        // The bar's height depends on the platform's style and font, so it is asked for instead of
        // being written as a number.
        QCOMPARE(w.size(), QSize(686, 529 + w.menuBar()->sizeHint().height()));
        // Equal limits mean the user cannot resize the window, which the fixed positions in the
        // table rely on.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QCOMPARE(panel.font().pointSizeF(), kWindowPt);
        // The face is asked of songFont at the same size, so this test follows whatever font that
        // function settles on.
        QCOMPARE(panel.font().family(), songFont(kWindowPt).family());
        // Ends with a space on purpose: something follows the product name in the title, and this
        // test leaves that part open.
        QVERIFY(w.windowTitle().startsWith(QStringLiteral("TM48 调试软件 ")));
    }

    // Nothing of the window is left out of the table, and nothing is in it twice.
    void theTableCoversEveryControl() {
        // Three checks work together. The row count catches an added or dropped row, the set's
        // size catches a repeated name (57 rows with one name twice give a set of 56), and the
        // last comparison catches a control that is on one side but not on the other. A new
        // control needs both its row and a new kControlCount.
        QCOMPARE(kControls.size(), kControlCount);
        QSet<QString> listed;
        for (const Control& c : kControls) listed.insert(QString::fromLatin1(c.name));
        QCOMPARE(listed.size(), kControlCount);
        QSet<QString> built;
        for (const QWidget* widget : rig_->window->findChildren<QWidget*>()) {
            // Only the controls themselves, not the parts Qt builds inside them.
            const QWidget* parent = widget->parentWidget();
            // The direct children of the panel and of the frames count. The line edit inside an
            // editable list, for example, has the list as its parent and is passed over.
            if (parent == rig_->window->panel() || qobject_cast<const QGroupBox*>(parent))
                built.insert(widget->objectName());
        }
        // A control built without an object name fails here too, because it adds an empty name
        // that no row has.
        QCOMPARE(built, listed);
    }

    void everyControl_data() {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<double>("pointSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("tip");
        // The control's name becomes the row's tag and has no column of its own; everyControl()
        // reads it back from the tag.
        for (const Control& c : kControls)
            QTest::newRow(c.name) << c.parent << c.kind << c.geometry << c.caption << c.entries
                                  << c.pointSize << c.bold << c.tip;
    }
    // Runs once per table row. The properties shared by every kind are compared first, then the
    // switch casts the widget to the class its kind calls for, so a control of the wrong class
    // fails even if its place and font are right.
    void everyControl() {
        QFETCH(QString, parent);
        QFETCH(Kind, kind);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(QStringList, entries);
        QFETCH(double, pointSize);
        QFETCH(bool, bold);
        QFETCH(QString, tip);

        frmMain& w = *rig_->window;
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        // Searches the whole tree below the window, so a control in the wrong frame is still found
        // here and is reported by the parent check instead.
        QWidget* control = w.findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        // What the table places on the window sits on its panel, below the menu bar.
        QWidget* expectedParent = parent == kWindow ? w.panel() : w.findChild<QGroupBox*>(parent);
        // Tells a frame name that does not exist apart from a control that sits in the wrong
        // place.
        QVERIFY(expectedParent);
        QCOMPARE(control->parentWidget(), expectedParent);
        QCOMPARE(control->geometry(), geometry);
        // QCOMPARE allows a tiny rounding difference between doubles, so sizes such as 14.25 and
        // 27.75 need no tolerance of their own.
        QCOMPARE(control->font().pointSizeF(), pointSize);
        QCOMPARE(control->font().bold(), bold);
        QCOMPARE(control->font().family(), songFont(pointSize).family());
        // Rows with an empty tip are compared as well, so a tip added to a control that should
        // have none also fails.
        QCOMPARE(control->toolTip(), tip);

        switch (kind) {
            case Kind::Label: {
                auto* label = qobject_cast<QLabel*>(control);
                QVERIFY(label);
                QCOMPARE(label->text(), caption);
                // Tests the one flag, because the alignment also holds a vertical part that the
                // table does not describe.
                QVERIFY(label->alignment().testFlag(Qt::AlignHCenter));
                // Qt leaves polishing until a widget is first shown. Asking for it now lets a
                // colour that comes from a style sheet reach the palette before the next line
                // reads it.
                label->ensurePolished();
                QCOMPARE(label->palette().color(QPalette::WindowText), kTitleBlue);
                break;
            }
            case Kind::Frame: {
                auto* frame = qobject_cast<QGroupBox*>(control);
                QVERIFY(frame);
                QCOMPARE(frame->title(), caption);
                break;
            }
            case Kind::Button: {
                auto* button = qobject_cast<QPushButton*>(control);
                QVERIFY(button);
                QCOMPARE(button->text(), caption);
                break;
            }
            case Kind::TextBox: {
                auto* box = qobject_cast<QLineEdit*>(control);
                QVERIFY(box);
                QCOMPARE(box->text(), caption);
                // The user must be able to type in every box, including those that show values
                // read from the module.
                QVERIFY(!box->isReadOnly());
                QVERIFY(box->alignment().testFlag(Qt::AlignHCenter));
                break;
            }
            // Both kinds are a QComboBox and differ in whether the user may type, so one branch
            // serves them and derives the expected editability from the kind.
            case Kind::FixedList:
            case Kind::EditableList: {
                auto* list = qobject_cast<QComboBox*>(control);
                QVERIFY(list);
                QCOMPARE(list->isEditable(), kind == Kind::EditableList);
                QStringList shown;
                for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
                // Compares texts, order and count together, so an inserted entry that shifts the
                // later positions is caught.
                QCOMPARE(shown, entries);
                // An editable list can show a text that is none of its entries: the prompt is in
                // the edit field while the index stays -1. For the fixed lists the selection is
                // left alone here, since the port panel's lists get one at load.
                if (kind == Kind::EditableList) {
                    QCOMPARE(list->currentIndex(), -1);
                    QCOMPARE(list->currentText(), caption);
                }
                break;
            }
            case Kind::Monitor: {
                auto* monitor = qobject_cast<QPlainTextEdit*>(control);
                QVERIFY(monitor);
                // The caption is written with \r\n, while toPlainText() separates lines with a
                // single \n, so the expected text is converted before comparing.
                QCOMPARE(monitor->toPlainText(),
                         QString(caption).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
                QVERIFY(!monitor->isReadOnly());
                QCOMPARE(monitor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
                // Either showing the bar as needed or showing it always is accepted; what must not
                // happen is that longer text cannot be scrolled.
                QVERIFY(monitor->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
                // Wrapping at the widget's width is what makes the missing horizontal bar
                // bearable, as long lines stay readable.
                QCOMPARE(monitor->lineWrapMode(), QPlainTextEdit::WidgetWidth);
                break;
            }
        }
    }

    // The window's load selects entries in the port panel; every other list starts with none.
    void listsStartUnselected_data() {
        QTest::addColumn<QString>("name");
        // The four lists in the module's frames. The port panel's own lists are left out because
        // loading gives them a selection.
        for (const char* name : {"bt", "usart_stop", "usart_PS", "sensor_type"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void listsStartUnselected() {
        QFETCH(QString, name);
        auto* list = rig_->window->findChild<QComboBox*>(name);
        QVERIFY(list);
        // With no entry selected, the window does not suggest a module setting before one has been
        // read or chosen.
        QCOMPARE(list->currentIndex(), -1);
    }
};

static const TestRegistration<tst_Layout> registration;
#include "tst_Layout.moc"
