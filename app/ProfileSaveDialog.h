#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>

#include "ModuleRead.h"

class ArbiterLink;
class FileDialogs;
class MessageBoxes;
class QLabel;
class QPushButton;
class QTableWidget;

// 保存模块配置: reads every settable item of the module the panel names, shows what was read,
// and on 保存 keeps it as a profile with the module's identity.
class ProfileSaveDialog : public QDialog {
    Q_OBJECT
public:
    // Takes `link` as its child and reads the module at `station` (none: the panel's address
    // is not usable) through it.
    ProfileSaveDialog(ArbiterLink* link, std::optional<std::uint8_t> station, FileDialogs& files,
                      MessageBoxes& messages, QString port, QWidget* parent = nullptr);

private:
    void showRow(int row);
    void readDone(procedure::ModuleReading& reading);
    void saveClicked();

    ArbiterLink* link_;
    std::uint8_t station_ = 0;
    procedure::ModuleReading reading_;
    FileDialogs& files_;
    MessageBoxes& messages_;
    QString port_;
    QLabel* status_;
    QTableWidget* table_;
    QPushButton* save_;
};
