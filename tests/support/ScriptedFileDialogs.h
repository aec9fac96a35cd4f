#pragma once

#include <QString>
#include <QStringList>

#include "FileDialogs.h"

// Answers every file chooser with the path a test set (empty: the user cancels) and records
// the captions asked (for tests that link the app layer).
class ScriptedFileDialogs final : public FileDialogs {
public:
    QString saveFileName(QWidget*, const QString& caption, const QString&,
                         const QString&) override {
        asked << caption;
        return answer;
    }
    QString openFileName(QWidget*, const QString& caption, const QString&,
                         const QString&) override {
        asked << caption;
        return openAnswer;
    }
    QString answer;
    QString openAnswer;  // the file to read
    QStringList asked;
};
