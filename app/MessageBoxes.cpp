#include "MessageBoxes.h"

#include <QMessageBox>

void QtMessageBoxes::show(const QString& text, const QString& title, Icon icon) {
    QMessageBox box(icon == Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
                    title, text, QMessageBox::Ok, parent_);
    box.exec();
}
