#pragma once

#include <QString>

class QWidget;

// The trend window's file dialogs and its one question, so that tests answer instead of a user.
class TrendDialogs {
public:
    enum class ExistingFile { Append, Replace, Cancel };
    virtual ~TrendDialogs() = default;
    // The file to record to; empty when the user cancels.
    virtual QString recordingFile(QWidget* parent) = 0;
    // The PNG file to save the plot to; empty when the user cancels.
    virtual QString imageFile(QWidget* parent) = 0;
    // The recording file exists already: add to it, start it afresh, or leave it.
    virtual ExistingFile askExisting(QWidget* parent, const QString& path) = 0;
};

class QtTrendDialogs final : public TrendDialogs {
public:
    QString recordingFile(QWidget* parent) override;
    QString imageFile(QWidget* parent) override;
    ExistingFile askExisting(QWidget* parent, const QString& path) override;
};
