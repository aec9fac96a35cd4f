#pragma once

#include "AppSettings.h"
#include "FileDialogs.h"

// The file choosers for one kind of file: each starts in the folder where the last file of that
// kind was chosen, else in the user's Documents folder, with the suggested name; the folder of
// the file chosen is kept for the next time.
class KeptFolderFileDialogs final : public FileDialogs {
public:
    KeptFolderFileDialogs(FileDialogs& dialogs, QString settingsApplication,
                          AppSettings::FileKind kind);

    QString saveFileName(QWidget* parent, const QString& caption, const QString& suggestedPath,
                         const QString& filter) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& start,
                         const QString& filter) override;

private:
    QString startPath(const QString& suggested) const;
    QString kept(const QString& chosen) const;

    FileDialogs& dialogs_;
    QString application_;
    AppSettings::FileKind kind_;
};
