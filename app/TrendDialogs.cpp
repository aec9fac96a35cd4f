/*
 * Puts the trend window's questions to the user as modal Qt dialogs and turns the answers into
 * plain values: a path, an enum or a bool. The path questions give back an empty string for a
 * cancelled choice, which callers test before doing anything else. The message boxes add their own
 * buttons and compare the clicked pointer with them afterwards, so an outcome that matches no
 * named button falls through to the answer that changes nothing. No state is kept between calls.
 */
#include "TrendDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "FileDialogs.h"

QString QtTrendDialogs::recordingFile(QWidget* parent, const QString& folder) {
    // The window asks append-or-replace itself, so the dialog must not ask to overwrite.
    return askSaveFileName(parent, QStringLiteral("记录到文件"), folder,
                           QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)"), false);
}

QString QtTrendDialogs::imageFile(QWidget* parent, const QString& folder) {
    // Only the path comes back, not the filter chosen, and TrendPicture::save picks PNG or SVG
    // from the path's ending.
    return askSaveFileName(parent, QStringLiteral("保存图片"), folder,
                           QStringLiteral("PNG 图片 (*.png);;SVG 图片 (*.svg)"));
}

QString QtTrendDialogs::exportFile(QWidget* parent, const QString& folder) {
    return askSaveFileName(parent, QStringLiteral("导出历史为CSV"), folder,
                           QStringLiteral("CSV 文件 (*.csv)"));
}

QString QtTrendDialogs::recordingToOpen(QWidget* parent, const QString& folder) {
    QFileDialog dialog(parent, QStringLiteral("打开CSV"), folder,
                       QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // An accepted dialog with no selection counts as cancelled too, since front() on an empty list
    // is undefined.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

namespace {
const QString kAppTitle = QStringLiteral("TM48调试软件");
}  // namespace

// `recording` changes only the wording; the three answers mean the same either way. Dismissing the
// box without a choice ends in Cancel, so the window stays open.
TrendDialogs::BusyClose QtTrendDialogs::askCloseWhileBusy(QWidget* parent, bool recording) {
    QMessageBox box(QMessageBox::Question, kAppTitle,
                    recording ? QStringLiteral("正在轮询并记录到文件。\n\n关闭窗口后在后台继续, "
                                               "还是停止轮询和记录?")
                              : QStringLiteral("正在轮询。\n\n关闭窗口后在后台继续, 还是停止轮询?"),
                    QMessageBox::NoButton, parent);
    QPushButton* keep = box.addButton(QStringLiteral("后台继续"), QMessageBox::AcceptRole);
    QPushButton* stop = box.addButton(QStringLiteral("停止"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Enter takes the answer that loses nothing: polling and recording go on.
    box.setDefaultButton(keep);
    box.exec();
    if (box.clickedButton() == keep) return BusyClose::KeepInBackground;
    if (box.clickedButton() == stop) return BusyClose::Stop;
    return BusyClose::Cancel;
}

bool QtTrendDialogs::confirmClear(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, kAppTitle,
                    QStringLiteral("清除内存中的全部曲线数据?\n\n已记录到文件的数据不受影响。"),
                    QMessageBox::NoButton, parent);
    QPushButton* clear = box.addButton(QStringLiteral("清除"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(qobject_cast<QPushButton*>(box.buttons().last()));
    box.exec();
    // Only a click on this very button counts as consent; dismissing the box gives false and the
    // history stays.
    return box.clickedButton() == clear;
}

TrendDialogs::ExistingFile QtTrendDialogs::askExisting(QWidget* parent, const QString& path) {
    QMessageBox box(QMessageBox::Question, kAppTitle,
                    QStringLiteral("文件已存在:\n%1\n\n追加到文件末尾, 还是替换原有内容?")
                        .arg(QDir::toNativeSeparators(path)),
                    QMessageBox::NoButton, parent);
    QPushButton* append = box.addButton(QStringLiteral("追加"), QMessageBox::AcceptRole);
    QPushButton* replace = box.addButton(QStringLiteral("替换"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Appending keeps the rows already in the file, so it is what Enter chooses.
    box.setDefaultButton(append);
    box.exec();
    if (box.clickedButton() == append) return ExistingFile::Append;
    if (box.clickedButton() == replace) return ExistingFile::Replace;
    return ExistingFile::Cancel;
}
