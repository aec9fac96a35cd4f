#pragma once

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace bench {

// Calls `done` once, right after the window's first frame: the first paint of the window and
// everything painted with it in the same pass have been handed to the platform.
class FirstFrame final : public QObject {
public:
    FirstFrame(QWidget* window, std::function<void()> done) : done_(std::move(done)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (!fired_ && event->type() == QEvent::Paint) {
            fired_ = true;
            QTimer::singleShot(0, this, done_);
        }
        return false;
    }

private:
    std::function<void()> done_;
    bool fired_ = false;
};

}  // namespace bench
