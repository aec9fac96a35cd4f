#pragma once

#include <QString>
#include <QStringList>

#include "FileDialogs.h"

// Answers every file chooser with the path a test set (empty: the user cancels) and records
// the captions asked and where each dialog started (for tests that link the app layer).
class ScriptedFileDialogs final : public FileDialogs {
public:
    QString saveFileName(QWidget*, const QString& caption, const QString& start,
                         const QString&) override {
        asked << caption;
        starts << start;
        return answer;
    }
    QString openFileName(QWidget*, const QString& caption, const QString& start,
                         const QString&) override {
        asked << caption;
        starts << start;
        return openAnswer;
    }
    QString answer;
    QString openAnswer;  // the file to read
    QStringList asked;
    QStringList starts;
};
