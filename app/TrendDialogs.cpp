#include "TrendDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

QString QtTrendDialogs::recordingFile(QWidget* parent) {
    // The window asks append-or-replace itself, so the dialog must not ask to overwrite.
    return QFileDialog::getSaveFileName(parent, QStringLiteral("记录到文件"), QString(),
                                        QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)"), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtTrendDialogs::imageFile(QWidget* parent) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("保存图片"), QString(),
                                        QStringLiteral("PNG 图片 (*.png)"));
}

TrendDialogs::ExistingFile QtTrendDialogs::askExisting(QWidget* parent, const QString& path) {
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("TM48调试软件"),
        QStringLiteral("文件已存在:\n%1\n\n追加到文件末尾, 还是替换原有内容?").arg(path),
        QMessageBox::NoButton, parent);
    QPushButton* append = box.addButton(QStringLiteral("追加"), QMessageBox::AcceptRole);
    QPushButton* replace = box.addButton(QStringLiteral("替换"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(append);
    box.exec();
    if (box.clickedButton() == append) return ExistingFile::Append;
    if (box.clickedButton() == replace) return ExistingFile::Replace;
    return ExistingFile::Cancel;
}
