#pragma once

#include <QDialog>
#include <QString>

#include "ProfileLoad.h"

class MessageBoxes;
class QLabel;
class QPushButton;
class QTableWidget;

// 载入模块配置: the module's settable items beside a profile's, one row each with what a load
// would do, and after 写入 what each write read back. The dialog only shows what its
// ProfileLoad does and asks before the station or the line's settings change.
class ProfileLoadDialog : public QDialog {
    Q_OBJECT
public:
    struct Context {
        QString file;     // the profile's path
        QString port;     // the panel's port, for the record
        QString logPath;  // the commissioning log
    };
    // Takes `load` as its child and starts it.
    ProfileLoadDialog(ProfileLoad* load, MessageBoxes& messages, Context context,
                      QWidget* parent = nullptr);

protected:
    // While writing, the dialog stays: closing it would drop the load's record of what it had
    // changed. The load ends on its own within a request's wait.
    void reject() override;

private:
    void showRow(int row);
    // Where the module answers after its restart, as the panel will then be set.
    QString relinkText() const;
    void readDone();
    void writeClicked();
    void finished(const QString& verdict);

    ProfileLoad* load_;
    MessageBoxes& messages_;
    Context context_;
    QLabel* status_;
    QTableWidget* table_;
    QPushButton* write_;
    QPushButton* close_;
};
