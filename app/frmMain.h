#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "MainMenuUi.h"
#include "MainWindowUi.h"
#include "ModuleLoad.h"
#include "PanelController.h"
#include "cAutoComm.h"
#include "frmMainServices.h"

class MonitorLog;
class MsTimer;
class TrendWindow;
class cComm;

namespace panel {
struct Button;
}

// The tool's working window: a menu bar over the panel with the port, the module registers,
// auto-find and the monitor.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kReplyWaitMs = PanelController::kReplyWaitMs;
    static constexpr int kClientWidth = 686;
    // The panel below the menu bar; the window is taller by the bar's height.
    static constexpr int kClientHeight = 529;

    explicit frmMain(frmMainServices services, QWidget* parent = nullptr);
    ~frmMain() override;

    // Appends the text and a line break after the end of the monitor's text.
    void AddMonitorLine(const QString& text);
    bool AllowMonitor = false;

    std::int32_t ReqMode() const { return panel_->reqMode(); }
    const MainWindowUi& ui() const { return ui_; }
    const MainMenuUi& menu() const { return menu_; }
    QWidget* panel() const { return centralWidget(); }
    MonitorLog& monitorLog() const { return *monitor_; }
    cComm* comm() const { return oComm_.get(); }
    cAutoComm* detector() const { return oAC_; }
    MsTimer* timerPCComm() const { return timerPCComm_; }
    MsTimer* timer1() const { return panel_->replyTimer(); }
    PanelController& panelController() const { return *panel_; }

    // The window title: the product and the maker's home page.
    static QString windowTitleText();

    const frmMainServices& services() const { return services_; }
    TrendWindow* trendWindow() const;

public slots:
    // Opens the one trend window, or raises it when it is open already.
    void showTrendWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    // The [Line] settings: RS-485 mode and the turnaround pause, for every open of the port.
    void applyLineSettings();
    void Form_Unload();
    void SetButtonState();
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    // The panel as "关闭" leaves it: the port closed and every line setting open to change.
    void showPortClosed();
    // Closes the port and opens it again at other line settings, as a technician would with
    // "关闭", the panel's lists and "打开": the positions are those of Combt, StopBit and Parity.
    // True when the port is open afterwards.
    bool reopenPort(int ratePosition, int stopPosition, int parityPosition);
    // Follows a restarted module to its new settings: the panel's 地址 takes its station and
    // the port reopens at its line settings, where a running trend goes on. True when the port
    // is open afterwards.
    bool followModule(const procedure::LineTarget& to);
    bool trendRunning() const;
    // Starts the trend again after a reopen that stopped it; a closed port leaves it stopped.
    void resumeTrend();
    void guardModuleBaud();

    // Menu
    void connectMenu();
    void saveMonitor();
    void setMonitorTimestamps(bool on);
    void showAbout();
    void loadProfile();
    void saveProfile();
    void showInventory();
    // The link a profile's procedures run on: the line as the trend's polls take it, ended by
    // 关闭, a scan or a vanished device.
    class ArbiterLink* commissionLink();
    // The panel's field of an item shows `raw`, as a reply to its read would.
    void showItemValue(const device::Item& item, std::uint16_t raw);

    // Requests
    void connectPanelController();
    void SendCommand(const Bytes& frame);
    void sendRequest(const panel::Button& button);
    // The control that shows an item; none for an item that the window does not show.
    class QLineEdit* fieldEdit(std::string_view item) const;
    class QComboBox* fieldList(std::string_view item) const;
    std::optional<std::uint8_t> requestStation();
    void refuse(const QString& text);
    void connectRequestButtons();

    // Replies
    void ParseReply(const Bytes& reply, const device::DecodedReply& decoded, bool echoed);
    void showFields(const device::DecodedReply& decoded);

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
    // The file choosers by kind of file, each starting where the last of its kind was chosen.
    std::unique_ptr<FileDialogs> profileFiles_;
    std::unique_ptr<FileDialogs> monitorFiles_;
    std::unique_ptr<FileDialogs> inventoryFiles_;
    std::unique_ptr<MonitorLog> monitor_;
    MsTimer* timerPCComm_ = nullptr;
    PanelController* panel_ = nullptr;
    std::unique_ptr<cComm> oComm_;
    QPointer<cAutoComm> oAC_;
    bool unloaded_ = false;
    QPointer<TrendWindow> trendWindow_;
};
