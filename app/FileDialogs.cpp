/*
 * Wraps Qt's file choosers and makes sure that a saved name carries an extension. askSaveFileName
 * keeps the dialog's default suffix in step with the selected filter, then checks the result again
 * with withFilterSuffix.
 */
#include "FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

QString QtFileDialogs::saveFileName(QWidget* parent, const QString& caption,
                                    const QString& suggestedPath, const QString& filter) {
    return askSaveFileName(parent, caption, suggestedPath, filter);
}

QString QtFileDialogs::openFileName(QWidget* parent, const QString& caption, const QString& start,
                                    const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, start, filter);
}

// Takes the letters and digits after the first "*.": "CSV 文件 (*.csv);;所有文件 (*)" gives "csv", while
// "所有文件 (*)" alone has no match and gives an empty text.
QString filterSuffix(const QString& filter) {
    static const QRegularExpression firstPattern(QStringLiteral(R"(\*\.([A-Za-z0-9]+))"));
    const QRegularExpressionMatch match = firstPattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString withFilterSuffix(const QString& path, const QString& filter) {
    const QString suffix = filterSuffix(filter);
    // An extension the user typed wins, whatever the filter: with a CSV filter "list" becomes
    // "list.csv" but "list.txt" stays. An empty path must stay empty, since it means cancelled.
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + QLatin1Char('.') + suffix;
}

QString askSaveFileName(QWidget* parent, const QString& caption, const QString& start,
                        const QString& filters, bool confirmOverwrite) {
    QFileDialog dialog(parent, caption, start, filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The dialog adds the suffix before it asks about overwriting, so it asks about the file
    // that will be written.
    const auto followFilter = [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filterSuffix(filter));
    };
    // filterSelected reports only later changes, so the filter selected at the start is applied by
    // hand.
    followFilter(dialog.selectedNameFilter());
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followFilter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // A platform dialog may ignore the default suffix.
    return withFilterSuffix(dialog.selectedFiles().front(), dialog.selectedNameFilter());
}
