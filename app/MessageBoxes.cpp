/*
 * Shows messages and yes-or-no questions as modal Qt boxes over the current parent, and returns
 * once the user has closed the box.
 */
#include "MessageBoxes.h"

#include <QMessageBox>

void QtMessageBoxes::show(const QString& text, const QString& title, Icon icon) {
    const QMessageBox::Icon shown = icon == Icon::Information ? QMessageBox::Information
                                    : icon == Icon::Warning   ? QMessageBox::Warning
                                                              : QMessageBox::NoIcon;
    QMessageBox box(shown, title, text, QMessageBox::Ok, parent_);
    box.exec();
}

bool QtMessageBoxes::ask(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    parent_);
    box.setDefaultButton(QMessageBox::No);
    // Escape counts as No here, so true needs a deliberate Yes.
    return box.exec() == QMessageBox::Yes;
}
