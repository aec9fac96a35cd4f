#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class AppSettings;

// A virtual TM48 behind a serial device server on 127.0.0.1: tm48sim with --tcp (a Modbus TCP
// gateway) or --rtu-over-tcp (a transparent one), on a port the system picks the first time.
// restart() serves again on the same port, as a gateway coming back after a power cut.
class NetModule {
public:
    enum class Mode { ModbusTcp, RtuOverTcp };

    NetModule() = default;
    ~NetModule();
    NetModule(const NetModule&) = delete;
    NetModule& operator=(const NetModule&) = delete;

    bool start(Mode mode, const QStringList& simArgs = {});
    void stop();
    bool restart();

    quint16 port() const { return port_; }
    // The port table entry that reaches it: tcp://127.0.0.1:P or modbus-tcp://127.0.0.1:P.
    QString entry() const;
    // Leads COMn of the settings to entry() and leaves only mapped ports.
    void mapPort(AppSettings& settings, int comNumber) const;

    QString moduleLog() const;
    QString errorString() const { return error_; }

private:
    QTemporaryDir dir_;
    QProcess sim_;
    Mode mode_ = Mode::ModbusTcp;
    QStringList simArgs_;
    quint16 port_ = 0;
    QString error_;
};
