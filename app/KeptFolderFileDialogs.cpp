/*
 * Wraps another chooser: startPath replaces the folder of the suggestion with the kept one, the
 * wrapped dialog asks, and kept stores the answer for this kind of file before passing it on
 * unchanged.
 */
#include "KeptFolderFileDialogs.h"

#include <QDir>
#include <QFileInfo>

KeptFolderFileDialogs::KeptFolderFileDialogs(FileDialogs& dialogs, QString settingsApplication,
                                             AppSettings::FileKind kind)
    : dialogs_(dialogs), application_(std::move(settingsApplication)), kind_(kind) {}

QString KeptFolderFileDialogs::saveFileName(QWidget* parent, const QString& caption,
                                            const QString& suggestedPath, const QString& filter) {
    return kept(dialogs_.saveFileName(parent, caption, startPath(suggestedPath), filter));
}

QString KeptFolderFileDialogs::openFileName(QWidget* parent, const QString& caption,
                                            const QString& start, const QString& filter) {
    return kept(dialogs_.openFileName(parent, caption, startPath(start), filter));
}

// Only the file name of the suggestion survives: "/a/list.csv" becomes list.csv in the kept
// folder. Without a file name the dialog gets the folder itself.
QString KeptFolderFileDialogs::startPath(const QString& suggested) const {
    const QDir folder(AppSettings(application_).fileFolder(kind_));
    const QString name = QFileInfo(suggested).fileName();
    return name.isEmpty() ? folder.path() : folder.filePath(name);
}

QString KeptFolderFileDialogs::kept(const QString& chosen) const {
    AppSettings(application_).setFileFolder(kind_, chosen);
    return chosen;
}
