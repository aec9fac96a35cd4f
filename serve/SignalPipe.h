#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace serve {

// SIGTERM, SIGINT and SIGHUP as Qt signals on the event loop: the handler only writes the
// signal's number to a pipe, and everything else happens outside it.
class SignalPipe : public QObject {
    Q_OBJECT
public:
    SignalPipe();
    ~SignalPipe() override;

signals:
    void stopRequested();    // SIGTERM, SIGINT
    void reloadRequested();  // SIGHUP

private:
    void readPending();

    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace serve
