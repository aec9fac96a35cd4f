#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ModuleLoad.h"
#include "ModuleProfile.h"

class ArbiterLink;
class MessageBoxes;
class QLabel;
class QPushButton;
class QTableWidget;

// 载入模块配置: the module's settable items beside a profile's, one row each with what a load
// would do, and after 写入 what each write read back. The dialog runs the load procedure on its
// link and only shows what it returns, and asks before the station or the line's settings change.
class ProfileLoadDialog : public QDialog {
    Q_OBJECT
public:
    struct Context {
        QString file;     // the profile's path
        QString port;     // the panel's port, for the record
        QString logPath;  // the commissioning log
        // The station to ask; none when the panel's address is not usable.
        std::function<std::optional<std::uint8_t>()> station;
        // Follows the restarted module: the panel takes its station and the port reopens at
        // its settings. True when the port is open there.
        std::function<bool(const procedure::LineTarget&)> follow;
        // The panel's field of an item shows what the module now holds.
        std::function<void(const device::Item&, std::uint16_t)> showValue;
    };
    // The reason the window gives the link when the device vanished, as against 关闭 or a scan.
    static constexpr const char* kLostReason = "lost";

    // Takes `link` as its child and starts reading the module.
    ProfileLoadDialog(ArbiterLink* link, device::ModuleProfile profile, MessageBoxes& messages,
                      Context context, QWidget* parent = nullptr);

    // The port is open again after it was lost: a load the loss ended reads the module afresh,
    // so that 写入 can go on from what the module now holds.
    void lineBack();

protected:
    // While writing, the dialog stays: closing it would drop the load's record of what it had
    // changed. The load ends on its own within a request's wait.
    void reject() override;

private:
    enum class Phase { Reading, Compared, Writing, Done };
    void start();
    void showRow(int row);
    // Where the module answers after its restart, as the panel will then be set.
    QString relinkText() const;
    void compared(procedure::ProfileComparison& comparison);
    void writeClicked();
    void write();
    void finished(procedure::LoadResult& result);
    // Why the load stopped, in the dialog's words; empty when it did not.
    QString stopText() const;

    ArbiterLink* link_;
    device::ModuleProfile profile_;
    MessageBoxes& messages_;
    Context context_;
    Phase phase_ = Phase::Reading;
    procedure::ProfileComparison comparison_;
    std::vector<procedure::ProfileRow> rows_;
    std::optional<procedure::LoadResult> result_;
    std::optional<procedure::LineTarget> target_;
    bool lineLost_ = false;  // the last read or load ended with the line gone
    QLabel* status_;
    QTableWidget* table_;
    QPushButton* write_;
    QPushButton* close_;
};
