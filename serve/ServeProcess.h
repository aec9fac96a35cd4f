#pragma once

#include <QEventLoop>
#include <QString>
#include <QTextStream>
#include <QTimer>
#include <memory>
#include <vector>

#include "Journal.h"
#include "LineOpener.h"
#include "ServeConfig.h"
#include "ServeState.h"
#include "ServiceNotifier.h"

namespace serve {

class LinePoller;
class LineShare;
class MetricsServer;
class MqttPublisher;

// `tm48ctl serve`: polls every line of the config on a thread of its own and serves what it
// found until SIGTERM or SIGINT. SIGHUP reads the config again and changes only what changed:
// a line whose section is the same polls on with its counters and its Modbus clients, and the
// broker's connection stays unless [mqtt] changed. A reload that cannot be applied whole (a
// faulty file, an address that cannot be taken) leaves the running setup as it was.
class ServeProcess {
public:
    enum Exit { Stopped = 0, ConfigFaulty = 2, CannotListen = 3 };

    ServeProcess(QString configPath, PortResolver resolve, QTextStream& err);
    ~ServeProcess();

    int run();

private:
    struct ServedLine;

    // The file's faults, told; none when it is sound.
    std::optional<ServeConfig> loadConfig();
    // Makes the running setup `config`; false with *why when it cannot be applied whole, and
    // then nothing was changed.
    bool apply(const ServeConfig& config, QString* why);
    // Addresses the new setup listens on that are not ours now: each must be free.
    bool checkAddressesFree(const ServeConfig& config, QString* why) const;
    bool startMetrics(const ServeConfig& config, QString* why);
    bool startMqtt(const ServeConfig& config, QString* why);
    void stopMqtt();
    void startLine(const LineConfig& config);
    void stopLine(ServedLine& line);
    void stopAll();
    void reload();
    std::optional<QString> unhealthy() const;
    void pingWatchdog();

    QString configPath_;
    PortResolver resolve_;
    Journal journal_;
    ServiceNotifier notifier_;
    QEventLoop loop_;
    QTimer watchdog_;
    ServeState state_;
    std::optional<ServeConfig> running_;
    std::vector<std::unique_ptr<ServedLine>> lines_;  // in the config's order
    std::unique_ptr<MetricsServer> metrics_;
    quint16 metricsPort_ = 0;
    std::unique_ptr<MqttPublisher> mqtt_;
    std::optional<QString> toldUnhealthy_;
};

}  // namespace serve
