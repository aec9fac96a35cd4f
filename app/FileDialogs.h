#pragma once

#include <QString>

class QWidget;

// The file choosers of the tool, so that tests answer them instead of a user.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The path chosen to save to, or an empty text when the user cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& caption,
                                 const QString& suggestedPath, const QString& filter) = 0;
    // An existing file to read, or an empty text when the user cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& start,
                                 const QString& filter) = 0;
};

class QtFileDialogs final : public FileDialogs {
public:
    QString saveFileName(QWidget* parent, const QString& caption, const QString& suggestedPath,
                         const QString& filter) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& start,
                         const QString& filter) override;
};

// Every save dialog of the tool: a name typed without an extension gets the one of the
// chosen filter ("CSV 文件 (*.csv)" adds ".csv"; "所有文件 (*)" adds none). Empty when the
// user cancelled. `confirmOverwrite` false when the caller asks about an existing file itself.
QString askSaveFileName(QWidget* parent, const QString& caption, const QString& start,
                        const QString& filters, bool confirmOverwrite = true);

// The extension a filter names first, without the dot; empty for "*" or none.
QString filterSuffix(const QString& filter);
// The path with the filter's extension added where it has none.
QString withFilterSuffix(const QString& path, const QString& filter);
