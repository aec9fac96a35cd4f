#pragma once

#include <QDialog>
#include <functional>

#include "BusInventory.h"

class FileDialogs;
class MessageBoxes;
class QComboBox;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

// 总线清单: asks a range of stations at the port's rate or at every rate a PC's port runs at,
// with a progress bar, lists each that answers with the rate, its ID and line settings, and
// saves the list as CSV.
class BusInventoryDialog : public QDialog {
    Q_OBJECT
public:
    // Makes the inventory over a range of stations on the shared line, at the port's rate or
    // at every rate.
    using MakeInventory =
        std::function<BusInventory*(std::uint8_t first, std::uint8_t last, bool allRates)>;
    BusInventoryDialog(MakeInventory make, FileDialogs& files, MessageBoxes& messages,
                       QWidget* parent = nullptr);

private:
    void startClicked();
    void addRow(int index);
    void finished();
    void saveClicked();

    MakeInventory make_;
    FileDialogs& files_;
    MessageBoxes& messages_;
    BusInventory* inventory_ = nullptr;
    QSpinBox* first_;
    QSpinBox* last_;
    QComboBox* rates_;
    QProgressBar* progress_;
    QTableWidget* table_;
    QPushButton* start_;
    QPushButton* stop_;
    QPushButton* save_;
};
