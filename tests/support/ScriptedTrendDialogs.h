#pragma once

#include <QStringList>

#include "TrendDialogs.h"

// Answers the trend window's file dialogs and its questions as scripted.
class ScriptedTrendDialogs final : public TrendDialogs {
public:
    QString recordingPath;
    QString imagePath;
    ExistingFile existing = ExistingFile::Cancel;
    QStringList asked;  // the paths the question was asked about
    BusyClose busyClose = BusyClose::Cancel;
    QList<bool> busyAsked;  // each time closing asked: whether it was recording
    bool clearConfirmed = true;
    int clearAsked = 0;

    QStringList folders;  // the folder each file dialog started in
    QString recordingFile(QWidget*, const QString& folder) override {
        folders << folder;
        return recordingPath;
    }
    QString imageFile(QWidget*, const QString& folder) override {
        folders << folder;
        return imagePath;
    }
    QString exportPath;
    QString exportFile(QWidget*, const QString& folder) override {
        folders << folder;
        return exportPath;
    }
    QString openPath;
    QString recordingToOpen(QWidget*, const QString& folder) override {
        folders << folder;
        return openPath;
    }
    ExistingFile askExisting(QWidget*, const QString& path) override {
        asked << path;
        return existing;
    }
    BusyClose askCloseWhileBusy(QWidget*, bool recording) override {
        busyAsked << recording;
        return busyClose;
    }
    bool confirmClear(QWidget*) override {
        ++clearAsked;
        return clearConfirmed;
    }
};
