#pragma once

#include <QDialog>
#include <QString>

#include "ProfileLoad.h"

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
    // Takes `reader` (a ProfileLoad over an empty profile) as its child and starts it.
    ProfileSaveDialog(ProfileLoad* reader, FileDialogs& files, MessageBoxes& messages, QString port,
                      QWidget* parent = nullptr);

private:
    void showRow(int row);
    void readDone();
    void saveClicked();

    ProfileLoad* reader_;
    FileDialogs& files_;
    MessageBoxes& messages_;
    QString port_;
    QLabel* status_;
    QTableWidget* table_;
    QPushButton* save_;
};
