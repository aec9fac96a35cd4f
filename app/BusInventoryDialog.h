#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

#include "Inventory.h"

class ArbiterLink;
class FileDialogs;
class MessageBoxes;
class MonotonicClock;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

// 总线清单: asks a range of stations at the port's rate or at every rate a PC's port runs at,
// with a progress bar, the station being asked and the time left, lists each that answers with
// the rate, its ID and line settings, and saves the list as CSV. A list cut short says where,
// in the dialog and in its CSV.
class BusInventoryDialog : public QDialog {
    Q_OBJECT
public:
    // The inventory's run on the panel's line: its own link, so that it takes turns with the
    // trend, the plan, and what the window does once it ends.
    struct Run {
        ArbiterLink* link = nullptr;
        procedure::InventoryPlan plan;
        std::function<void(const procedure::InventoryResult&)> ended = [](const auto&) {};
    };
    using MakeInventory = std::function<Run(std::uint8_t first, std::uint8_t last, bool allRates)>;
    // Said by the window of a line it took itself (关闭, a scan): no message then.
    static constexpr const char* kLineTaken = "line taken";

    BusInventoryDialog(MakeInventory make, FileDialogs& files, MessageBoxes& messages,
                       const MonotonicClock& clock, QWidget* parent = nullptr);
    ~BusInventoryDialog() override;

    bool running() const;
    // The list as CSV: a header, one line per station and rate, and a note line when the list
    // was cut short.
    QString csv() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startClicked();
    void stop();
    void asking(std::int32_t rate, std::uint8_t station);
    void addRow(const procedure::InventoryFound& found);
    void finished(const procedure::InventoryResult& result);
    void saveClicked();
    QString problemText(const procedure::InventoryFound& found) const;

    MakeInventory make_;
    FileDialogs& files_;
    MessageBoxes& messages_;
    const MonotonicClock& clock_;
    QPointer<ArbiterLink> link_;
    std::vector<procedure::InventoryFound> found_;
    QString cutShort_;  // where the list was cut short; empty when whole
    std::int64_t startedMs_ = 0;
    int done_ = 0;
    int total_ = 0;
    QSpinBox* first_;
    QSpinBox* last_;
    QComboBox* rates_;
    QProgressBar* progress_;
    QLabel* status_;
    QTableWidget* table_;
    QPushButton* start_;
    QPushButton* stop_;
    QPushButton* save_;
};
