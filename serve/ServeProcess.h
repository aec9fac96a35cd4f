#pragma once

#include <QEventLoop>
#include <QString>
#include <QTextStream>
#include <memory>
#include <vector>

#include "Journal.h"
#include "LineOpener.h"
#include "ServeConfig.h"

namespace serve {

class LinePoller;
class LineShare;
class MetricsServer;
class MqttPublisher;
class ServeState;

// `tm48ctl serve`: polls every line of the config on a thread of its own and serves what it
// found until SIGTERM or SIGINT; SIGHUP reads the config again and, when it is sound, starts
// afresh with it (a faulty file leaves the running setup as it is).
class ServeProcess {
public:
    enum Exit { Stopped = 0, ConfigFaulty = 2, CannotListen = 3 };

    ServeProcess(QString configPath, PortResolver resolve, QTextStream& err);
    ~ServeProcess();

    int run();

private:
    // The file's faults, told; none when it is sound.
    std::optional<ServeConfig> loadConfig();
    bool start(const ServeConfig& config);
    void stopAll();
    void reload();

    QString configPath_;
    PortResolver resolve_;
    QTextStream& err_;
    Journal journal_{err_};  // before the shares, which tell it until they go
    QEventLoop loop_;
    std::unique_ptr<ServeState> state_;
    std::vector<std::unique_ptr<LinePoller>> pollers_;
    std::vector<std::unique_ptr<LineShare>> shares_;
    std::unique_ptr<MetricsServer> metrics_;
    std::unique_ptr<MqttPublisher> mqtt_;
};

}  // namespace serve
