#pragma once

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTextStream>
#include <memory>

#include "Journal.h"
#include "LinePoller.h"
#include "LineShare.h"
#include "ServeState.h"
#include "VirtualTime.h"

// One shared line in the test's own process: a poller on `line.port` and its share on
// 127.0.0.1, with the time-outs on a clock the test moves by hand (or the real one), and the
// journal kept in a string.
class ShareRig {
public:
    ~ShareRig() {
        // The poller answers its last requests to the share, so it stops first.
        if (poller_) poller_->stop();
        share_.reset();
        poller_.reset();
    }

    // The port listened on, 0 when the share could not listen.
    quint16 start(const serve::LineConfig& line, bool handTime = true) {
        state_ = std::make_unique<serve::ServeState>(std::vector{line});
        poller_ = std::make_unique<serve::LinePoller>(
            0, line,
            [](const QString& port) {
                return serve::ResolvedDevice{port, {}};
            },
            *state_, journal_);
        poller_->start();
        share_ = handTime
                     ? std::make_unique<serve::LineShare>(line, *poller_, journal_, timer_, time_)
                     : std::make_unique<serve::LineShare>(line, *poller_, journal_);
        QString error;
        return share_->listen({QHostAddress(QHostAddress::LocalHost), 0}, &error).value_or(0);
    }

    serve::LineShare& share() { return *share_; }
    VirtualTime& time() { return time_; }
    const QString& journal() const { return journalText_; }

    // Moves the clock in the share's own steps, the events of each step handled before the next.
    void advance(std::int64_t ms) {
        for (std::int64_t done = 0; done < ms; done += serve::LineShare::kCheckMs) {
            QCoreApplication::processEvents();
            time_.advance(std::min<std::int64_t>(serve::LineShare::kCheckMs, ms - done));
        }
        QCoreApplication::processEvents();
    }

private:
    VirtualTime time_;
    ManualTimer timer_{&time_};
    QString journalText_;
    QTextStream journalStream_{&journalText_};
    serve::Journal journal_{journalStream_};
    std::unique_ptr<serve::ServeState> state_;
    std::unique_ptr<serve::LinePoller> poller_;
    std::unique_ptr<serve::LineShare> share_;
};
