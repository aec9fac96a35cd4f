/*
 * Runs the main window through which the user talks to a module on a line: it builds the panel and
 * the menu, opens and closes the port, turns button clicks into request frames and shows the
 * decoded replies in the fields and the monitor. Clicks go out through the panel controller, whose
 * signals bring back replies, sent frames and notices. The profile dialogs and the inventory share
 * the line by way of the controller's arbiter. The search for a module instead borrows the port
 * object and the controller's reply timer for a detector of its own. The controller must exist
 * before Form_Load attaches the port object to it, and Form_Unload takes the port down again.
 */
#include "frmMain.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "About.h"
#include "AppIcon.h"
#include "AppSettings.h"
#include "ArbiterLink.h"
#include "Branding.h"
#include "BusInventoryDialog.h"
#include "CodeLists.h"
#include "Crc16.h"
#include "EditableListSelection.h"
#include "FileDialogs.h"
#include "Global.h"
#include "HexText.h"
#include "InventoryRules.h"
#include "ItemTable.h"
#include "KeptFolderFileDialogs.h"
#include "LineArbiter.h"
#include "MessageBoxes.h"
#include "ModuleProfile.h"
#include "MonitorLog.h"
#include "MsTimer.h"
#include "PanelButtons.h"
#include "ProfileFaultText.h"
#include "ProfileLoadDialog.h"
#include "ProfileSaveDialog.h"
#include "RegisterMap.h"
#include "ReplyDecoder.h"
#include "RequestTable.h"
#include "Requests.h"
#include "RtuFrame.h"
#include "TextFile.h"
#include "TrendPoller.h"
#include "TrendWindow.h"
#include "WallClock.h"
#include "cAutoComm.h"
#include "cComm.h"

namespace {

const QString kAppTitle = QStringLiteral("TM48调试软件");
const QString kMonitorStart =
    QStringLiteral("本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n");
const QString kNoPorts = QStringLiteral("未发现串口!");
const QString kNoPortsTitle = QStringLiteral("警告");
const QString kPortClosed = QStringLiteral("串口未打开!");
// The one monitor line for a reply that begins with the request itself: an adapter's echo.
const QString kEchoSeen = QStringLiteral("接收的数据与发送的相同(回显?)");
const QString kPortLost = QStringLiteral("串口已断开: COM%1");
const QString kPortRestored = QStringLiteral("串口已重新连接: COM%1");
const QString kOpenFailed = QStringLiteral("无法打开 COM%1: %2");
const QString kNoRs485 = QStringLiteral("COM%1 的驱动没有 RS-485 模式: %2");
const QString kAdapterOpened = QStringLiteral("COM%1 已打开: %2");
const QString kChooseFirst = QStringLiteral("请先选择\n");
const QString kResetDone = QStringLiteral("复位成功");
// The refusals state the ranges that the window checks, from the constants it checks with.
QString tenthsOf(int tenths) {
    return device::tenthsText(float(tenths), QLocale::c());
}
const QString kBadSlaveaddr = QStringLiteral("“地址”须为 %1 到 %2 之间的数字，未发送。")
                                  .arg(device::kAddressedStation.min)
                                  .arg(device::kAddressedStation.max);
const QString kBadStation = QStringLiteral("“站地址设置”须为 %1 到 %2 之间的数字，未发送。")
                                .arg(device::kTypedStationValue.min)
                                .arg(device::kTypedStationValue.max);
// %1 stays for the channel.
const QString kBadOffset = QStringLiteral("“偏移值设置”第 %1 路须为 %2 到 %3 之间的数字，未发送。")
                               .arg(QStringLiteral("%1"), tenthsOf(device::kTypedOffsetTenths.min),
                                    tenthsOf(device::kTypedOffsetTenths.max));

// The entries of the port list are this prefix and the port number. cmdOpenPort_Click cuts off as
// many characters as the prefix has, so "COM12" gives 12, and oAC_RecvData builds the same text to
// find an entry.
const QString kPortPrefix = QStringLiteral("COM");

const QString kSaveMonitorCaption = QStringLiteral("保存监视记录");
const QString kSaveMonitorName = QStringLiteral("监视记录.txt");
const QString kSaveMonitorFilter = QStringLiteral("文本文件 (*.txt);;所有文件 (*)");
const QString kLoadProfileCaption = QStringLiteral("载入模块配置");
const QString kProfileFilter = QStringLiteral("模块配置 (*.json);;所有文件 (*)");
const QString kProfileUnreadable = QStringLiteral("无法读取模块配置 %1:\n%2");
const QString kProfileTooLarge = QStringLiteral("不是模块配置文件 (超过 %1 字节)");
const QString kProfileRefused = QStringLiteral("模块配置 %1 有误, 未发送:\n%2");
// A profile is a few hundred bytes; anything far larger is some other file chosen by mistake.
constexpr qint64 kMaxProfileBytes = 64 * 1024;
const QString kSaveMonitorFailed = QStringLiteral("无法保存监视记录到 %1:\n%2");

// The positions of the panel's StopBit list, as cComm::OpenComm takes them.
constexpr int kOneStopBitPosition = 0;
constexpr int kTwoStopBitsPosition = 1;

// Position -1 clears the selection; any other position outside the list leaves the selection as it
// was. In a list of 8 entries, 7 is selected and 8 is ignored.
void selectIfPresent(QComboBox* list, int position) {
    if (position == -1 || (position >= 0 && position < list->count()))
        list->setCurrentIndex(position);
}

}  // namespace

QString frmMain::windowTitleText() {
    return QStringLiteral("TM48 调试软件 ") + kHomePage;
}

// The order of the steps counts: the default services come first, then the file dialogs and the
// monitor that use them, then the timer and the controller with its connections. Form_Load is
// called near the end because it needs all of these.
frmMain::frmMain(frmMainServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("frmMain"));
    // Closing hides the window but does not delete it, so its owner decides when the object goes.
    // The teardown of the port happens in closeEvent all the same.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(windowTitleText());
    setWindowIcon(AppIcon::windowIcon());
    // The panel keeps its own size and every control's place in it; the bar sits on top.
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setFixedSize(kClientWidth, kClientHeight);
    ui_.setupUi(panel);
    setCentralWidget(panel);
    menu_.setupUi(this);
    // A native menu bar lies outside the window and takes none of its height. Any other bar is
    // added to the fixed height, or it would cover part of the panel's space.
    const int barHeight = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
    setFixedSize(kClientWidth, kClientHeight + barHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The caller may leave this service empty. The window then owns a system clock and puts its
    // address into services_, so the code below can use the pointer without a check.
    if (!services_.wallClock) {
        ownWallClock_ = std::make_unique<SystemWallClock>();
        services_.wallClock = ownWallClock_.get();
    }
    // Filled in before keptFolder is called, because that dereferences the pointer for each of the
    // three kinds of file.
    if (!services_.files) {
        ownFiles_ = std::make_unique<QtFileDialogs>();
        services_.files = ownFiles_.get();
    }
    const auto keptFolder = [this](AppSettings::FileKind kind) {
        return std::make_unique<KeptFolderFileDialogs>(*services_.files,
                                                       services_.settingsApplication, kind);
    };
    profileFiles_ = keptFolder(AppSettings::FileKind::Profile);
    monitorFiles_ = keptFolder(AppSettings::FileKind::MonitorLog);
    inventoryFiles_ = keptFolder(AppSettings::FileKind::Inventory);
    monitor_ = std::make_unique<MonitorLog>(ui_.txtMonitor, *services_.wallClock);

    timerPCComm_ = services_.makeTimer(this);
    timerPCComm_->setObjectName(QStringLiteral("timerPCComm"));
    timerPCComm_->setEnabled(true);  // on, but without an interval it does not tick
    // The two calls read the fields at the moment the controller asks, so it gets the station and
    // port text as they stand then and not as they were when the window was built.
    panel_ = new PanelController(
        services_.makeTimer, *services_.clock,
        {[this] { return ui_.Slaveaddr->text(); }, [this] { return ui_.ComboPort->currentText(); }},
        this);
    connectPanelController();

    ui_.txtMonitor->setPlainText(QString(kMonitorStart).replace(QStringLiteral("\r\n"), "\n"));

    connect(ui_.cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(ui_.cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(ui_.Command23, &QPushButton::clicked, this,
            [this] { ui_.txtMonitor->setPlainText(QStringLiteral(" ")); });
    // This changes the two fields only; no request goes out until a button of the request table is
    // clicked.
    connect(ui_.Command24, &QPushButton::clicked, this, [this] {
        ui_.just1->setText(QStringLiteral("0"));
        ui_.just2->setText(QStringLiteral("0"));
    });
    // The guard is attached three times over: currentIndexChanged covers changes by code or
    // keyboard, activated also covers choosing the entry that is already current, and the event
    // filter covers leaving the list.
    connect(ui_.bt, &QComboBox::currentIndexChanged, this, &frmMain::guardModuleBaud);
    connect(ui_.bt, &QComboBox::activated, this, &frmMain::guardModuleBaud);
    ui_.bt->installEventFilter(this);
    connect(ui_.Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    connectRequestButtons();
    // findChildren sees only what exists already, so this must stay after setupUi has made the
    // panel's lists.
    for (QComboBox* list : findChildren<QComboBox*>())
        if (list->isEditable()) EditableListSelection::attach(list);
    connectMenu();

    Form_Load();
    ui_.txtMonitor->setFocus();
}

// After a normal close, Form_Unload has already run and returns at once; it does the work here
// when the window is destroyed without having been closed.
frmMain::~frmMain() {
    Form_Unload();
    // The trend window talks to this window's members, which go before Qt deletes children.
    delete trendWindow_.data();
}

// Creates the port object, connects its notices, applies the line settings and fills the port
// list. The saved selections are restored after the lists have their entries, since the positions
// are looked up with the entry counts.
void frmMain::Form_Load() {
    AllowMonitor = true;
    ui_.StopBit->setCurrentIndex(0);
    ui_.Parity->setCurrentIndex(0);
    // One detector exists from load on; it is never bound or started.
    oAC_ = new cAutoComm(services_.yield, this);
    oComm_ = std::make_unique<cComm>(*services_.serial, *services_.clock);
    // The controller gets a plain pointer here; the ownership stays with oComm_, which Form_Unload
    // resets.
    panel_->attach(oComm_.get());
    // SetButtonState counts a lost port as still open, so neither the loss nor the return of a
    // device frees the port list for another choice.
    connect(oComm_.get(), &cComm::PortLost, this, [this](int port) {
        AddMonitorLine(kPortLost.arg(port));
        SetButtonState();
    });
    connect(oComm_.get(), &cComm::PortRestored, this, [this](int port) {
        AddMonitorLine(kPortRestored.arg(port));
        SetButtonState();
    });
    connect(oComm_.get(), &cComm::Rs485Refused, this, [this](int port, const QString& reason) {
        AddMonitorLine(kNoRs485.arg(port).arg(reason));
    });
    oComm_->InitObject(timerPCComm_);
    applyLineSettings();
    SetButtonState();

    std::vector<std::int32_t> ports;
    const std::int32_t count = oComm_->GetComPortList(ports);
    const AppSettings settings(services_.settingsApplication);
    // Without ports the list keeps the entries it has from the form, and no saved port position is
    // applied. The rate is restored in both cases.
    if (count <= 0) {
        services_.messages->show(kNoPorts, kNoPortsTitle, MessageBoxes::Icon::Information);
    } else {
        ui_.ComboPort->clear();
        // Which adapter each port is, as the system names it, in the entry's tool tip; the
        // entries keep their texts.
        const PortTable table = settings.portTable();
        // The service for the adapter names is optional; when it is empty, the system is asked.
        const PortAdapters adapters =
            services_.portAdapters ? services_.portAdapters() : PortAdapters::ofSystem();
        for (std::int32_t i = 0; i < count; ++i) {
            const int port = ports[std::size_t(i)];
            ui_.ComboPort->addItem(kPortPrefix + QString::number(port));
            // A port whose adapter is not known gets no tool tip, and cmdOpenPort_Click then
            // leaves out its line about the adapter.
            if (const PortAdapter* adapter = adapters.forDevice(table.device(port)))
                ui_.ComboPort->setItemData(i, adapter->name, Qt::ToolTipRole);
        }
        ui_.ComboPort->setCurrentIndex(settings.portPosition(ui_.ComboPort->count()));
    }
    ui_.Combt->setCurrentIndex(settings.ratePosition(ui_.Combt->count()));
}

// Reads the RS-485 mode and the turnaround from the settings. Form_Load calls this before the
// panel can open a port, so the first opening already uses them. A turnaround of 0 means none, and
// no hold timer is made for it.
void frmMain::applyLineSettings() {
    const AppSettings::Line line = AppSettings(services_.settingsApplication).line();
    oComm_->setRs485(line.rs485, line.rs485DelayMs);
    if (line.turnaroundMs == 0) return;
    MsTimer* hold = services_.makeTimer(this);
    hold->setObjectName(QStringLiteral("turnaroundHold"));
    oComm_->setTurnaround(line.turnaroundMs, hold);
}

// Closing and destruction both come here, and unloaded_ lets only the first call through. The
// trend window is closed while the port object still exists, then the port is closed. The detector
// is released before oComm_ is reset, because releaseDetector still disconnects the port object
// from it.
void frmMain::Form_Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    if (trendWindow_) trendWindow_->closeForExit();
    if (oComm_) oComm_->CloseComm();
    releaseDetector();
    oComm_.reset();
}

// Nothing here can refuse the closing. Afterwards oComm_ is null, which is why cmdOpenPort_Click
// and reopenPort test it before they do anything.
void frmMain::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

// Derives the buttons from the port's real state and keeps no state of its own, so it may be
// called after any change. The port list and the open button are enabled exactly when the close
// button is not; a missing oComm_ counts as closed.
void frmMain::SetButtonState() {
    // A lost port waits to be reopened: "关闭" stays the way to give it up.
    const bool open = oComm_ && (oComm_->PortOpen() || oComm_->portLost());
    ui_.ComboPort->setEnabled(!open);
    ui_.cmdOpenPort->setEnabled(!open);
    ui_.cmdClosePort->setEnabled(open);
}

// Opens the chosen port with what the lists show. The rate goes in as its number, stop bits and
// parity as list positions. reopenPort calls this too, after it has set the lists, so a click and
// a change of rate by the program take the same path.
void frmMain::cmdOpenPort_Click() {
    const QString portText = ui_.ComboPort->currentText();
    if (portText.isEmpty() || !oComm_) return;
    const int port = portText.mid(kPortPrefix.size()).toInt();
    const int rate = ui_.Combt->currentText().toInt();
    oComm_->OpenComm(port, rate, ui_.StopBit->currentIndex(), ui_.Parity->currentIndex());
    // A failure is reported only when the port object gives a reason; an empty reason adds no
    // line.
    if (!oComm_->PortOpen() && !oComm_->lastOpenError().isEmpty())
        AddMonitorLine(kOpenFailed.arg(port).arg(oComm_->lastOpenError()));
    // The tool tip that Form_Load stored is the source of the adapter's name; it is empty for a
    // port without a known adapter.
    const QString adapter =
        ui_.ComboPort->itemData(ui_.ComboPort->currentIndex(), Qt::ToolTipRole).toString();
    if (oComm_->PortOpen() && !adapter.isEmpty())
        AddMonitorLine(kAdapterOpened.arg(port).arg(adapter));
    SetButtonState();
    // The positions are saved whether or not the port opened. Since reopenPort passes through here
    // as well, every change of rate is saved too, and showInventory has to put the starting rate
    // back when a run ends at another one.
    AppSettings(services_.settingsApplication)
        .savePositions(ui_.ComboPort->currentIndex(), ui_.Combt->currentIndex(), portText);
    ui_.Combt->setEnabled(false);
    ui_.StopBit->setEnabled(false);
    ui_.Parity->setEnabled(false);
}

// The closing goes through the controller and not straight to oComm_, because the links of the
// inventory and the profile dialogs listen to the controller's portClosing.
void frmMain::cmdClosePort_Click() {
    panel_->closePort();
    showPortClosed();
}

// Closes nothing itself: it brings the panel in line with a port that is already closed, whether
// by the controller or, at the end of a search, by the detector.
void frmMain::showPortClosed() {
    SetButtonState();
    ui_.Combt->setEnabled(true);
    ui_.StopBit->setEnabled(true);
    ui_.Parity->setEnabled(true);
}

// Closes the port and opens it again with other line settings, given as list positions. The lists
// are set in between because cmdOpenPort_Click takes its values from them; the panel therefore
// shows what the port was opened with. The port itself stays the one selected in ComboPort, and
// the result is false if it did not open.
bool frmMain::reopenPort(int ratePosition, int stopPosition, int parityPosition) {
    if (!oComm_) return false;
    panel_->closePort();
    showPortClosed();
    ui_.Combt->setCurrentIndex(ratePosition);
    ui_.StopBit->setCurrentIndex(stopPosition);
    ui_.Parity->setCurrentIndex(parityPosition);
    cmdOpenPort_Click();
    return oComm_->PortOpen();
}

// Moves the list of module rates off the entry that cannot be used. Setting the index calls this
// again through currentIndexChanged; that second call changes nothing as long as the two constants
// differ.
void frmMain::guardModuleBaud() {
    if (ui_.bt->currentIndex() == device::kUnusableBaudPosition)
        ui_.bt->setCurrentIndex(device::kSubstituteBaudPosition);
}

// The filter only looks on. The event goes to the base class and on to the list, which still has
// to handle its loss of focus.
bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_.bt && event->type() == QEvent::FocusOut) guardModuleBaud();
    return QMainWindow::eventFilter(watched, event);
}

// Writes whatever AllowMonitor says, unlike the lines that connectPanelController passes on.
void frmMain::AddMonitorLine(const QString& text) {
    monitor_->append(text);
}

// ---- Menu -------------------------------------------------------------------------------

void frmMain::connectMenu() {
    const bool stamps = AppSettings(services_.settingsApplication).monitorTimestamps();
    monitor_->setTimestamps(stamps);
    // Set before toggled is connected below; otherwise restoring the check mark could write the
    // setting straight back.
    menu_.actionTimestamps->setChecked(stamps);

    connect(menu_.actionSaveMonitor, &QAction::triggered, this, &frmMain::saveMonitor);
    connect(menu_.actionTimestamps, &QAction::toggled, this, &frmMain::setMonitorTimestamps);
    connect(menu_.actionExit, &QAction::triggered, this, &QWidget::close);
    connect(menu_.actionTrend, &QAction::triggered, this, &frmMain::showTrendWindow);
    connect(menu_.actionAbout, &QAction::triggered, this, &frmMain::showAbout);
    connect(menu_.actionSaveProfile, &QAction::triggered, this, &frmMain::saveProfile);
    connect(menu_.actionInventory, &QAction::triggered, this, &frmMain::showInventory);
    connect(menu_.actionLoadProfile, &QAction::triggered, this, &frmMain::loadProfile);
}

// The window is made on the first call and reused while it exists. Raising and activating it
// brings one that is already open to the front.
void frmMain::showTrendWindow() {
    if (!trendWindow_) trendWindow_ = new TrendWindow(*this, *panel_, services_);
    trendWindow_->show();
    trendWindow_->raise();
    trendWindow_->activateWindow();
}

void frmMain::saveMonitor() {
    const QString path = monitorFiles_->saveFileName(this, kSaveMonitorCaption, kSaveMonitorName,
                                                     kSaveMonitorFilter);
    // An empty path means that the user cancelled, which is not reported. writeUtf8TextFile in
    // turn reports success by an empty text.
    if (path.isEmpty()) return;
    const QString failure = writeUtf8TextFile(path, monitor_->text());
    if (!failure.isEmpty())
        services_.messages->show(kSaveMonitorFailed.arg(QDir::toNativeSeparators(path), failure),
                                 kAppTitle, MessageBoxes::Icon::Information);
}

void frmMain::setMonitorTimestamps(bool on) {
    monitor_->setTimestamps(on);
    AppSettings(services_.settingsApplication).setMonitorTimestamps(on);
}

// The checks run from the file to the line: size, readability and contents come first, and the
// open port is asked for last. A faulty file is therefore reported even while the port is closed.
void frmMain::loadProfile() {
    const QString path =
        profileFiles_->openFileName(this, kLoadProfileCaption, QString(), kProfileFilter);
    if (path.isEmpty()) return;
    // Hides the member function of the same name within this method, so that these messages carry
    // the caption of the load and not the program's title.
    const auto refuse = [this](const QString& text) {
        services_.messages->show(text, kLoadProfileCaption, MessageBoxes::Icon::Information);
    };
    QFile file(path);
    const QFileInfo info(path);
    // The limit is 65536 bytes, and a file of exactly that size still passes. A missing file
    // passes here too, so that the failed opening below supplies the reason.
    if (info.exists() && (!info.isFile() || info.size() > kMaxProfileBytes))
        return refuse(kProfileUnreadable.arg(QDir::toNativeSeparators(path),
                                             kProfileTooLarge.arg(kMaxProfileBytes)));
    if (!file.open(QIODevice::ReadOnly))
        return refuse(kProfileUnreadable.arg(QDir::toNativeSeparators(path), file.errorString()));
    // At most one byte more than the limit is read, which keeps the read bounded even if the file
    // has grown since its size was checked.
    const auto parsed = device::ModuleProfile::parse(file.read(kMaxProfileBytes + 1));
    // A file the load refuses is a warning in the window's own words, never tm48ctl's.
    if (!parsed.profile) {
        // Relies on parse setting fault whenever it leaves profile empty.
        services_.messages->show(
            kProfileRefused.arg(QDir::toNativeSeparators(path), profileFaultText(*parsed.fault)),
            kLoadProfileCaption, MessageBoxes::Icon::Warning);
        return;
    }
    if (!panel_->portOpen()) return refuse(kPortClosed);

    ProfileLoadDialog::Context context;
    context.file = path;
    context.port = panel_->portName();
    context.logPath = AppSettings(services_.settingsApplication).commissioningLog();
    // A call and not a value: followModule may write another station into the field while the
    // dialog is at work, and the next question must get that one.
    context.station = [this] { return device::stationAddress(panel_->stationText(), QLocale()); };
    context.follow = [this](const procedure::LineTarget& to) { return followModule(to); };
    context.showValue = [this](const device::Item& item, std::uint16_t raw) {
        showItemValue(item, raw);
    };
    auto* dialog = new ProfileLoadDialog(commissionLink(), *parsed.profile, *services_.messages,
                                         std::move(context), this);
    connect(oComm_.get(), &cComm::PortRestored, dialog, &ProfileLoadDialog::lineBack);
    // A window-modal dialog that is merely shown blocks input to this window but returns at once,
    // so replies and timers go on being served by the same event loop.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

// The station is read once, when the dialog is made, while loadProfile passes a call that reads it
// anew. Text that is no valid station is not refused here; the result is handed to the dialog as
// it is.
void frmMain::saveProfile() {
    if (!panel_->portOpen()) {
        services_.messages->show(kPortClosed, kAppTitle, MessageBoxes::Icon::Information);
        return;
    }
    auto* dialog = new ProfileSaveDialog(
        commissionLink(), device::stationAddress(panel_->stationText(), QLocale()), *profileFiles_,
        *services_.messages, panel_->portName(), this);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

// The dialog is given a factory, which it calls with the station range and the choice of all
// rates. Each call builds a new link and plan and a handler for the end of the run, so one run's
// connections are not reused by the next.
void frmMain::showInventory() {
    if (!panel_->portOpen()) {
        services_.messages->show(kPortClosed, kAppTitle, MessageBoxes::Icon::Information);
        return;
    }
    const auto make = [this](std::uint8_t first, std::uint8_t last, bool allRates) {
        LineArbiter& arbiter = panel_->arbiter();
        ArbiterLink::Line line;
        line.send = [this](const Bytes& frame) {
            // The port may have closed since the dialog was opened, so it is asked again for each
            // frame; false tells the link that nothing went out.
            if (!panel_->portOpen()) return false;
            // The line is ours now: whatever waits unread is a garbled or late answer to an
            // earlier request, and must not stand in front of this one's reply.
            oComm_->TakeFrame();
            oComm_->SendData(frame);
            return true;
        };
        // PeekData leaves the bytes where they are, so asking whether something waits does not
        // take a reply away from the arbiter.
        line.bytesWaiting = [this] { return !oComm_->PeekData().empty(); };
        // Read from the list on each call, because the rate changes during a run through several
        // rates.
        line.rate = [this] { return std::int32_t(ui_.Combt->currentText().toInt()); };
        // A network port's server runs the line at its own rate: one round says all.
        line.serverRunsLine = [this] {
            return oComm_->portKind(oComm_->portNo()) != PortEndpoint::Kind::Serial;
        };
        // Each station waits as long as tm48ctl's inventory waits at the rate, not a second.
        line.replyWaitMs = [this, rate = line.rate, network = line.serverRunsLine] {
            // A network port passes 0 in place of the rate, since the list's rate says nothing
            // about the line behind the server.
            return device::InventoryRules::replyWaitMs(network() ? 0 : rate());
        };
        // Both are asked before line is moved into the link; afterwards its members can no longer
        // be relied on. For the same reason replyWaitMs above holds copies of the two calls.
        const bool network = line.serverRunsLine();
        const std::int32_t rate = line.rate();
        auto* link = new ArbiterLink(arbiter, nullptr, std::move(line), this);
        connect(link, &ArbiterLink::frameSent, panel_, &PanelController::showSent);
        connect(link, &ArbiterLink::frameReceived, panel_, &PanelController::showReceived);
        // Its answer is taken the moment it is whole, as a poll's is.
        connect(oComm_.get(), &cComm::DataReceived, link, [this, link, &arbiter] {
            // The bytes are only looked at until the link finds the reply whole, so a partial one
            // stays in the port for the next DataReceived. Without a poll in flight they are not
            // taken here at all.
            if (arbiter.pollInFlight() && link->completesReply(oComm_->PeekData()))
                arbiter.takeReply(oComm_->TakeFrame());
        });
        connect(
            link, &ArbiterLink::relinkWanted, this,
            [this, link](const procedure::LineSettings& wanted) {
                // The rate is looked up by its text; an unset one is looked up as "0". A rate that
                // the list lacks gives -1, and the link is told of the failure without the port
                // being touched. Stop bits and parity are passed on unchanged.
                const int position = ui_.Combt->findText(QString::number(wanted.rate.value_or(0)));
                link->relinked(position >= 0 && reopenPort(position, ui_.StopBit->currentIndex(),
                                                           ui_.Parity->currentIndex()));
            });
        // 关闭 or a scan ends the inventory where it is; the rate switches it asks for do not.
        const auto taken = [link] { link->lineLost(BusInventoryDialog::kLineTaken); };
        connect(panel_, &PanelController::portClosing, link, taken);
        connect(panel_, &PanelController::scanStarting, link, taken);
        // A vanished device is left to come back at the rate it was open at, as the panel has it.
        connect(oComm_.get(), &cComm::PortLost, link, [link] { link->lineLost("port lost"); });
        BusInventoryDialog::Run run;
        run.link = link;
        run.plan.first = first;
        run.plan.last = last;
        // Several rates are tried only on a serial port and only when asked for. Otherwise the
        // plan holds the single rate the list showed when the run was made, so a list at 9600
        // gives a plan of just 9600.
        if (allRates && !network)
            run.plan.rates = device::InventoryRules::reachableRates(Global::hasRate);
        else
            run.plan.rates = {rate};
        // The rate switches stop a running trend; it goes on once the port is back at its rate.
        const bool trendGoesOnAtTheEnd = allRates && !network && trendRunning();
        // home is copied while the run is being made, before any change of rate. If a run starts
        // at position 3 and 关闭 ends it at position 5, the trend is not resumed, and the list and
        // the saved position both go back to 3. A run that ends at position 3 needs no restoring.
        run.ended = [this, home = ui_.Combt->currentIndex(),
                     trendGoesOnAtTheEnd](const procedure::InventoryResult&) {
            if (trendGoesOnAtTheEnd && ui_.Combt->currentIndex() == home) resumeTrend();
            // Ended by 关闭 or a scan half way through the rates: the panel offers the rate it
            // had, and the settings keep it, as its last 打开 left them.
            if (oComm_->portLost() || ui_.Combt->currentIndex() == home) return;
            // Moves the selection only; the port is not opened here, and the next opening will use
            // the restored rate.
            ui_.Combt->setCurrentIndex(home);
            AppSettings(services_.settingsApplication)
                .savePositions(ui_.ComboPort->currentIndex(), home, ui_.ComboPort->currentText());
        };
        return run;
    };
    auto* dialog =
        new BusInventoryDialog(make, *inventoryFiles_, *services_.messages, *services_.clock, this);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

// Makes the link through which a profile dialog sends its requests, owned by this window. Both
// callers check for an open port first, and send checks again because the port may close while the
// dialog is open. Unlike the inventory's link, this one does not discard waiting bytes before it
// sends.
ArbiterLink* frmMain::commissionLink() {
    // The requests take the line as the trend's polls do, so a click or a poll never meets one
    // of them on the line; the monitor shows them as it shows the polls'.
    ArbiterLink::Line line;
    line.send = [this](const Bytes& frame) {
        if (!panel_->portOpen()) return false;
        oComm_->SendData(frame);
        return true;
    };
    line.rate = [this] { return std::int32_t(ui_.Combt->currentText().toInt()); };
    line.serverRunsLine = [this] {
        return oComm_ && oComm_->portKind(oComm_->portNo()) != PortEndpoint::Kind::Serial;
    };
    auto* link = new ArbiterLink(panel_->arbiter(), nullptr, std::move(line), this);
    connect(link, &ArbiterLink::frameSent, this,
            [this](const Bytes& frame) { panel_->showSent(frame); });
    connect(link, &ArbiterLink::frameReceived, this,
            [this](const Bytes& frame) { panel_->showReceived(frame); });
    // 关闭 or a scan ends the wait for an answer; so does a device that vanished, which the
    // rows then name as such.
    connect(panel_, &PanelController::portClosing, link, [link] { link->lineLost("closed"); });
    connect(panel_, &PanelController::scanStarting, link, [link] { link->lineLost("closed"); });
    connect(oComm_.get(), &cComm::PortLost, link,
            [link] { link->lineLost(ProfileLoadDialog::kLostReason); });
    return link;
}

// Builds the reply a module would send and decodes it like a real one, so text formatting and list
// positions need no second implementation here. The station only fills the first byte; decodeReply
// is given no station to compare it with.
void frmMain::showItemValue(const device::Item& item, std::uint16_t raw) {
    // The value as the module's own reply to the item's read would show it.
    const std::uint8_t station = 1;
    // Modbus sends the high byte of a register first: a raw value of 258 becomes the data bytes 1
    // and 2, after the byte count of 2 and before the CRC.
    const Bytes reply = codec::appendCRC(Bytes{station, codec::RtuFrame::kReadHolding, 2,
                                               std::uint8_t(raw >> 8), std::uint8_t(raw & 0xFF)});
    // The row supplies the decoding, so an item without a read request is not shown.
    const auto* row = device::findRow(item.name, device::Operation::Read);
    if (!row) return;
    showFields(device::decodeReply(*row, reply, QLocale()));
}

// Brings the panel and the port over to the module's line settings. The station field is written
// first and keeps the new station even if a later step fails and the result is false.
bool frmMain::followModule(const procedure::LineTarget& to) {
    ui_.Slaveaddr->setText(QString::number(to.station));
    // The rate's and the parity's codes are their lists' positions.
    const auto rate = device::positionOfCode(device::CodeList::Baud, to.baud);
    const auto parity = device::positionOfCode(device::CodeList::Parity, to.parity);
    // A code without a list position ends the attempt before the port is closed, so the line stays
    // as it was.
    if (!rate || !parity) return false;
    const int stop =
        device::stopBitsSentFor(to.stop) == 1 ? kOneStopBitPosition : kTwoStopBitsPosition;
    // Must be asked before the port is reopened, because the closing stops a running trend and the
    // answer afterwards would be no.
    const bool trendWasRunning = trendRunning();
    if (!reopenPort(*rate, stop, *parity)) return false;
    if (trendWasRunning) resumeTrend();
    return true;
}

// Also false as long as no trend window has been made.
bool frmMain::trendRunning() const {
    return trendWindow_ && trendWindow_->poller().isRunning();
}

void frmMain::resumeTrend() {
    if (trendWindow_) trendWindow_->resume();
}

void frmMain::showAbout() {
    services_.messages->show(About::text(), About::title(), MessageBoxes::Icon::Information);
}

// ---- Requests ----------------------------------------------------------------------------

void frmMain::connectPanelController() {
    // ParseReply gets the reply along with its decoding and the echo mark, so it only has to show
    // the outcome.
    connect(panel_, &PanelController::replyArrived, this, &frmMain::ParseReply);
    // AllowMonitor is tested when a frame arrives and not when the connection is made, so a change
    // applies from the next frame on.
    connect(panel_, &PanelController::panelSent, this, [this](const Bytes& frame) {
        if (AllowMonitor) monitor_->appendFrame(MonitorLog::Direction::Sent, frame);
    });
    connect(panel_, &PanelController::portNotOpen, this, [this] {
        services_.messages->show(kPortClosed, kAppTitle, MessageBoxes::Icon::Information);
    });
    // What the trend window has for the monitor.
    connect(panel_, &PanelController::monitorLine, this, [this](const QString& text) {
        if (AllowMonitor) monitor_->append(text);
    });
    connect(panel_, &PanelController::monitorSent, this, [this](const Bytes& frame) {
        if (AllowMonitor) monitor_->appendFrame(MonitorLog::Direction::Sent, frame);
    });
    connect(panel_, &PanelController::monitorReceived, this, [this](const Bytes& frame) {
        if (AllowMonitor) monitor_->appendFrame(MonitorLog::Direction::Received, frame);
    });
}

// Each row names its button by object name, and a name without a matching button would leave its
// request unconnected. The handler holds a reference to the row, so the table from
// panel::buttons() must outlive the connections.
void frmMain::connectRequestButtons() {
    for (const panel::Button& row : panel::buttons()) {
        auto* button = findChild<QPushButton*>(QString::fromLatin1(row.objectName));
        connect(button, &QPushButton::clicked, this, [this, &row] { sendRequest(row); });
    }
}

void frmMain::refuse(const QString& text) {
    services_.messages->show(text, kAppTitle, MessageBoxes::Icon::Information);
}

// Reads the station in the user's locale. An empty result means that the refusal has already been
// shown, so the caller only has to return.
std::optional<std::uint8_t> frmMain::requestStation() {
    const auto station = device::stationAddress(ui_.Slaveaddr->text(), QLocale());
    if (!station) refuse(kBadSlaveaddr);
    return station;
}

// Works in a fixed order: list values, expected reply, blanking, station, typed values, frame.
// Lists are read before the blanking, so a list may be both sent and blanked. Typed fields are
// read after it, so a button that blanks a field it also sends would read the blank.
void frmMain::sendRequest(const panel::Button& button) {
    const device::RequestRow& row = panel::requestOf(button);
    // A list's value is its selection; without one nothing changes, not even ReqMode.
    std::vector<std::int32_t> values;
    for (const std::string_view name : row.inputs) {
        if (const QComboBox* list = fieldList(name)) {
            if (list->currentIndex() < 0) {
                services_.messages->show(kChooseFirst, kAppTitle, MessageBoxes::Icon::None);
                return;
            }
            values.push_back(list->currentIndex());
        }
    }
    // From here on the expected reply is changed and the fields are blanked, even if the station
    // or a typed value is refused below.
    panel_->expectReply(button.reqMode);
    for (const std::string_view name : button.blanks) {
        if (QLineEdit* edit = fieldEdit(name))
            edit->setText(QStringLiteral(" "));
        else if (QComboBox* list = fieldList(name))
            list->setCurrentIndex(-1);
    }
    const auto station = requestStation();
    if (!station) return;
    // In a row that mixes the two kinds, values holds all list positions first and the typed
    // numbers after them, whatever their order in row.inputs.
    for (const std::string_view name : row.inputs) {
        const QLineEdit* edit = fieldEdit(name);
        const device::Item* item = device::findItem(name);
        // List items are skipped here: fieldEdit finds no line edit under a list's object name,
        // and their values were taken above.
        if (edit == nullptr || item == nullptr) continue;
        const auto value = device::typedValue(*item, edit->text(), QLocale());
        if (!value) {
            // The offset's refusal still has its %1 open, so channel 2 reads as 第 2 路. fieldOfItem
            // cannot give null at this point, because fieldEdit has just found the field through
            // it.
            refuse(item->kind == device::FieldKind::Offset
                       ? kBadOffset.arg(panel::fieldOfItem(name)->channel)
                       : kBadStation);
            return;
        }
        values.push_back(*value);
    }
    // When requestFrame yields no frame, nothing is sent and no message appears.
    if (const auto frame = device::requestFrame(row, *station, values)) SendCommand(*frame);
}

void frmMain::SendCommand(const Bytes& frame) {
    panel_->send(frame);
}

// Null if the item has no field on the panel, and also if its control is not a line edit. Callers
// use the second case to tell the kinds apart: they try this and then fieldList.
QLineEdit* frmMain::fieldEdit(std::string_view item) const {
    const panel::Field* field = panel::fieldOfItem(item);
    if (field == nullptr) return nullptr;
    return findChild<QLineEdit*>(QString::fromLatin1(field->objectName));
}

QComboBox* frmMain::fieldList(std::string_view item) const {
    const panel::Field* field = panel::fieldOfItem(item);
    if (field == nullptr) return nullptr;
    return findChild<QComboBox*>(QString::fromLatin1(field->objectName));
}

TrendWindow* frmMain::trendWindow() const {
    return trendWindow_;
}

// ---- Replies ----------------------------------------------------------------------------

void frmMain::showFields(const device::DecodedReply& decoded) {
    // An item without a control on the panel is passed over, so a reply may carry more values than
    // the panel shows. Real replies and the one built by showItemValue both end here.
    for (const device::FieldValue& value : decoded.values) {
        if (QLineEdit* edit = fieldEdit(value.item))
            edit->setText(value.text);
        else if (QComboBox* list = fieldList(value.item))
            selectIfPresent(list, value.listIndex);
    }
}

// The echo is reported even for a reply that is not accepted. Such a reply changes no field and
// adds no received frame to the monitor, so the fields stay as the request left them.
void frmMain::ParseReply(const Bytes& reply, const device::DecodedReply& decoded, bool echoed) {
    if (echoed) AddMonitorLine(kEchoSeen);
    if (!decoded.accepted) return;
    showFields(decoded);
    if (decoded.keyEchoed)
        services_.messages->show(kResetDone, kAppTitle, MessageBoxes::Icon::None);
    if (AllowMonitor) monitor_->appendFrame(MonitorLog::Direction::Received, reply);
}

// ---- Auto-find --------------------------------------------------------------------------

void frmMain::Command1_Click() {
    // The scan is announced first, so that an inventory or a profile dialog at work gives up the
    // line before the detector takes over the port and the reply timer.
    panel_->beginScan();
    ui_.CH1->setText(QStringLiteral(" "));
    ui_.bt->setCurrentIndex(0);
    ui_.just1->setText(QStringLiteral(" "));
    ui_.fhGPRSaddr->setText(QStringLiteral(" "));
    const Bytes probe = device::probeFrame();
    // Stays disabled until oAC_AllOK enables it again, so a second click cannot replace a detector
    // at work.
    ui_.Command1->setEnabled(false);
    // The earlier detector is cut off before the new one is made; otherwise two of them would
    // listen to the same port and timer.
    releaseDetector();
    oAC_ = new cAutoComm(services_.yield, this);
    connect(oAC_, &cAutoComm::StartDetect, this, &frmMain::oAC_StartDetect, Qt::DirectConnection);
    connect(oAC_, &cAutoComm::EndDetect, this, &frmMain::oAC_EndDetect, Qt::DirectConnection);
    // The connection has to be direct: RecvData passes references, and the detector can see what
    // the handler writes to isContinue only if the handler has run before the signal returns.
    connect(oAC_, &cAutoComm::RecvData, this, &frmMain::oAC_RecvData, Qt::DirectConnection);
    connect(oAC_, &cAutoComm::AllOK, this, &frmMain::oAC_AllOK, Qt::DirectConnection);
    oAC_->InitComm(oComm_.get(), panel_->replyTimer(), probe);
    oAC_->StartAutoDetect();
}

// May be called from within one of the detector's own signals, as oAC_AllOK does, which rules out
// deleting it on the spot. oAC_ is cleared first, so any further call returns at once.
void frmMain::releaseDetector() {
    if (!oAC_) return;
    cAutoComm* detector = oAC_;
    oAC_ = nullptr;
    // Its subscriptions end now; the object itself goes once its own tick has returned.
    detector->disconnect(this);
    // The port object and the reply timer outlive the detector. Without these two lines they would
    // go on calling it until the deferred deletion takes place.
    if (oComm_) oComm_->disconnect(detector);
    panel_->replyTimer()->disconnect(detector);
    detector->deleteLater();
}

void frmMain::oAC_StartDetect(int port, int baudrate) {
    AddMonitorLine(QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(port).arg(baudrate));
}

void frmMain::oAC_EndDetect(int port, int baudrate, bool isOK) {
    AddMonitorLine(QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3")
                       .arg(port)
                       .arg(baudrate)
                       .arg(isOK ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时")));
}

// Handles the answer to a probe: it logs the bytes, asks the detector not to go on, and sets the
// port and rate lists to where the answer came from. The log line is written even without a
// detector, then without the bytes.
void frmMain::oAC_RecvData(Bytes& outData, bool& isContinue) {
    cAutoComm* detector = oAC_;
    AddMonitorLine(QStringLiteral("收到: \r\n    ") +
                   (detector ? QString::fromStdString(codec::BytesToHex(outData)) : QString()));
    isContinue = false;
    if (!detector) return;
    // A port without an entry (it could not be opened at load) leaves the selection alone.
    const int portEntry =
        ui_.ComboPort->findText(kPortPrefix + QString::number(detector->ComPort()));
    if (portEntry >= 0) ui_.ComboPort->setCurrentIndex(portEntry);
    // Entries are compared as numbers and not as text. A rate that the list lacks leaves the
    // selection unchanged.
    for (int i = 0; i < ui_.Combt->count(); ++i) {
        if (ui_.Combt->itemText(i).toInt() == detector->Baudrate()) {
            ui_.Combt->setCurrentIndex(i);
            break;
        }
    }
}

// Ends the search whether or not a module was found along the way, since nothing here asks for a
// result. The selections made by oAC_RecvData stay, so the next opening uses the port and rate
// found.
void frmMain::oAC_AllOK() {
    AddMonitorLine(QStringLiteral("检测完成!"));
    releaseDetector();
    ui_.Command1->setEnabled(true);
    // The detector closed the port whatever the panel showed before; the panel must not go
    // on offering "关闭" for a port that is no longer open.
    showPortClosed();
}
