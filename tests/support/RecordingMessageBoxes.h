#pragma once

#include <QList>
#include <QString>

#include "MessageBoxes.h"

// Records message boxes instead of showing them (for tests that link the app layer).
class RecordingMessageBoxes final : public MessageBoxes {
public:
    struct Shown {
        QString text;
        QString title;
        Icon icon;
    };
    void show(const QString& text, const QString& title, Icon icon) override {
        shown.push_back({text, title, icon});
    }
    QList<Shown> shown;
};
