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
};

class QtFileDialogs final : public FileDialogs {
public:
    QString saveFileName(QWidget* parent, const QString& caption, const QString& suggestedPath,
                         const QString& filter) override;
};
