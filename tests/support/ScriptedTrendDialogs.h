#pragma once

#include <QStringList>

#include "TrendDialogs.h"

// Answers the trend window's file dialogs and its append-or-replace question as scripted.
class ScriptedTrendDialogs final : public TrendDialogs {
public:
    QString recordingPath;
    QString imagePath;
    ExistingFile existing = ExistingFile::Cancel;
    QStringList asked;  // the paths the question was asked about

    QString recordingFile(QWidget*) override { return recordingPath; }
    QString imageFile(QWidget*) override { return imagePath; }
    ExistingFile askExisting(QWidget*, const QString& path) override {
        asked << path;
        return existing;
    }
};
