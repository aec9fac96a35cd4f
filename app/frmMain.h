#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "MainMenuUi.h"
#include "MainWindowUi.h"
#include "cAutoComm.h"

class FileDialogs;
class LineArbiter;
class MessageBoxes;
class MonitorLog;
class MonotonicClock;
class MsTimer;
class SerialLibrary;
class TrendDialogs;
class TrendWindow;
class WallClock;
class cComm;

namespace device {
struct RequestRow;
}

// What the main window runs on; tests hand in fakes.
struct frmMainServices {
    SerialLibrary* serial = nullptr;
    const MonotonicClock* clock = nullptr;
    MessageBoxes* messages = nullptr;
    // Makes the window's two timers (the receive poll and the reply timer).
    std::function<MsTimer*(QObject* parent)> makeTimer;
    // Lets the user-interface events pending now run once (the scan's yield).
    std::function<void()> yield;
    // The settings' application name (AppSettings): the executable's name.
    QString settingsApplication;
    // The local time for the monitor's stamps; none: the system's.
    const WallClock* wallClock = nullptr;
    // The file choosers; none: Qt's dialogs.
    FileDialogs* files = nullptr;
    // The trend window's file dialogs and questions; none: the real ones.
    TrendDialogs* trendDialogs = nullptr;
};

// The tool's working window: a menu bar over the panel with the port, the module registers,
// auto-find and the monitor.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kReplyWaitMs = 300;
    static constexpr int kClientWidth = 686;
    // The panel below the menu bar; the window is taller by the bar's height.
    static constexpr int kClientHeight = 529;

    explicit frmMain(frmMainServices services, QWidget* parent = nullptr);
    ~frmMain() override;

    // Appends the text and a line break after the end of the monitor's text.
    void AddMonitorLine(const QString& text);
    bool AllowMonitor = false;

    std::int32_t ReqMode() const { return reqMode_; }
    const MainWindowUi& ui() const { return ui_; }
    const MainMenuUi& menu() const { return menu_; }
    QWidget* panel() const { return centralWidget(); }
    MonitorLog& monitorLog() const { return *monitor_; }
    cComm* comm() const { return oComm_.get(); }
    cAutoComm* detector() const { return oAC_; }
    MsTimer* timerPCComm() const { return timerPCComm_; }
    MsTimer* timer1() const { return Timer1_; }

    // The window title: the product and the maker's home page.
    static QString windowTitleText();

    // The trend window shares the line through this; none: the panel has it to itself.
    void setLineArbiter(LineArbiter* arbiter);
    const frmMainServices& services() const { return services_; }
    TrendWindow* trendWindow() const;

public slots:
    // Opens the one trend window, or raises it when it is open already.
    void showTrendWindow();

signals:
    // The line is about to be taken from the trend: "关闭" closes the port, a scan begins.
    void portClosing();
    void scanStarting();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    void SetButtonState();
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    // The panel as "关闭" leaves it: the port closed and every line setting open to change.
    void showPortClosed();
    void guardModuleBaud();

    // Menu
    void connectMenu();
    void saveMonitor();
    void setMonitorTimestamps(bool on);
    void showAbout();

    // Requests
    void SendCommand(const Bytes& frame);
    void sendFrame(const Bytes& frame);
    // Whether a reply begins with the panel's own request: a local echo of the adapter.
    bool looksLikeEcho(const Bytes& reply) const;
    void sendRequest(const device::RequestRow& row);
    class QLineEdit* fieldEdit(std::string_view objectName) const;
    class QComboBox* fieldList(std::string_view objectName) const;
    std::optional<std::uint8_t> requestStation();
    void refuse(const QString& text);
    void connectRequestButtons();

    // Replies
    void oComm_OnComm();
    void Timer1_Timer();
    void ParseReply();

    // Auto-find
    void Command1_Click();
    void releaseDetector();
    void oAC_StartDetect(int port, int baudrate);
    void oAC_EndDetect(int port, int baudrate, bool isOK);
    void oAC_RecvData(Bytes& outData, bool& isContinue);
    void oAC_AllOK();

    frmMainServices services_;
    MainWindowUi ui_{};
    MainMenuUi menu_{};
    std::unique_ptr<WallClock> ownWallClock_;
    std::unique_ptr<FileDialogs> ownFiles_;
    std::unique_ptr<MonitorLog> monitor_;
    MsTimer* timerPCComm_ = nullptr;
    MsTimer* Timer1_ = nullptr;
    std::unique_ptr<cComm> oComm_;
    QPointer<cAutoComm> oAC_;
    std::int32_t reqMode_ = 0;
    bool unloaded_ = false;
    QPointer<LineArbiter> lineArbiter_;
    Bytes lastPanelFrame_;  // the panel's last request, to tell an adapter's echo in a reply
    QPointer<TrendWindow> trendWindow_;
};
