#pragma once

#include <QString>

class QWidget;

// The trend window's file dialogs and its questions, so that tests answer instead of a user.
class TrendDialogs {
public:
    enum class ExistingFile { Append, Replace, Cancel };
    enum class BusyClose { KeepInBackground, Stop, Cancel };
    virtual ~TrendDialogs() = default;
    // The file to record to, chosen starting in `folder`; empty when the user cancels.
    virtual QString recordingFile(QWidget* parent, const QString& folder) = 0;
    // The PNG or SVG file to save the plot to; empty when the user cancels.
    virtual QString imageFile(QWidget* parent, const QString& folder) = 0;
    // The CSV file to export the history to; empty when the user cancels.
    virtual QString exportFile(QWidget* parent, const QString& folder) = 0;
    // A recorded CSV file to look at; empty when the user cancels.
    virtual QString recordingToOpen(QWidget* parent, const QString& folder) = 0;
    // The recording file exists already: add to it, start it afresh, or leave it.
    virtual ExistingFile askExisting(QWidget* parent, const QString& path) = 0;
    // The window is closed while it polls or records: go on unseen, stop, or stay open.
    virtual BusyClose askCloseWhileBusy(QWidget* parent, bool recording) = 0;
    // Whether to throw away the history held in memory.
    virtual bool confirmClear(QWidget* parent) = 0;
};

class QtTrendDialogs final : public TrendDialogs {
public:
    QString recordingFile(QWidget* parent, const QString& folder) override;
    QString imageFile(QWidget* parent, const QString& folder) override;
    QString exportFile(QWidget* parent, const QString& folder) override;
    QString recordingToOpen(QWidget* parent, const QString& folder) override;
    ExistingFile askExisting(QWidget* parent, const QString& path) override;
    BusyClose askCloseWhileBusy(QWidget* parent, bool recording) override;
    bool confirmClear(QWidget* parent) override;
};
