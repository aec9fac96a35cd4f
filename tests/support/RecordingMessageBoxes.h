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
    // Records the question and gives the answer a test set (否 unless told).
    bool ask(const QString& text, const QString& title) override {
        asked.push_back({text, title, Icon::None});
        return answer;
    }
    QList<Shown> shown;
    QList<Shown> asked;
    bool answer = false;
};
