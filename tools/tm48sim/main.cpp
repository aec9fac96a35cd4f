// tm48sim: a virtual TM48 module that answers Modbus RTU on a serial device or pty.

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "Crc16.h"
#include "ModbusLine.h"
#include "ModuleRegisters.h"
#include "NetServer.h"
#include "PeerLine.h"
#include "RequestLog.h"
#include "SimOptions.h"
#include "StationFrame.h"

namespace {

using namespace tm48sim;

constexpr int kExitOk = 0;
constexpr int kExitLineFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitLineGone = 3;

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

const char* parityName(std::uint16_t code) {
    if (code == kParityOdd) return "O";
    if (code == kParityEven) return "E";
    return "N";
}

const char* stopName(std::uint16_t code) {
    if (code == kStopOneAndHalf) return "1.5";
    if (code == kStopTwo) return "2";
    return "1";
}

// The harness waits for this line before it lets a test talk to the module.
void announce(const std::string& device, const LineSettings& line, bool parityDropped) {
    std::printf("tm48sim: listening on %s at %d 8%s%s, station %u%s\n", device.c_str(),
                line.baudRate(), parityName(line.parityCode), stopName(line.stopCode), line.station,
                parityDropped ? " (parity not applied: the device refuses it)" : "");
    std::fflush(stdout);
}

class Simulator {
public:
    explicit Simulator(const SimOptions& options);

    int run();

private:
    bool openLine();
    void handle(const std::vector<std::uint8_t>& frame);
    // The modules that answer a station: none for a station nobody has, two for a duplicate.
    std::vector<ModuleRegisters*> modulesAt(std::uint8_t station);
    // The line runs at the first module's settings.
    ModuleRegisters& lineModule() { return modules_.front(); }
    bool several() const { return modules_.size() > 1; }
    int serveNetwork(const sigset_t& waitMask);

    const SimOptions& options_;
    std::vector<ModuleRegisters> modules_;
    ModbusLine line_;
    RequestLog log_;
    std::unique_ptr<PeerLine> peer_;
};

Simulator::Simulator(const SimOptions& options) : options_(options) {
    // Each module of the line has its own registers and its own hardware ID.
    Readings readings = options.readings;
    const std::vector<std::uint16_t> stations =
        options.stations.empty() ? std::vector<std::uint16_t>{options.line.station}
                                 : options.stations;
    for (std::uint16_t station : stations) {
        LineSettings line = options.line;
        line.station = station;
        modules_.emplace_back(readings, line, options.resetWindow, Clock::now());
        ++readings.hardwareId;
    }
    if (options.duplicate != 0) {
        LineSettings line = options.line;
        line.station = options.duplicate;
        modules_.emplace_back(readings, line, options.resetWindow, Clock::now());
    }
    for (const SimOptions::Refusal& refusal : options.refusals)
        for (ModuleRegisters& module : modules_)
            if (module.active().station == refusal.station) module.refuseWritesTo(refusal.reg);
}

std::vector<ModuleRegisters*> Simulator::modulesAt(std::uint8_t station) {
    // Several modules would all answer station 0 at once and garble each other's replies.
    if (station == 0) {
        if (several()) return {};
        return {&lineModule()};
    }
    std::vector<ModuleRegisters*> found;
    for (ModuleRegisters& module : modules_)
        if (module.active().station == station) found.push_back(&module);
    return found;
}

bool Simulator::openLine() {
    if (!line_.open(options_.device, lineModule().active())) {
        std::fprintf(stderr, "tm48sim: cannot open %s: %s\n", options_.device.c_str(),
                     line_.lastError().c_str());
        return false;
    }
    announce(options_.device, lineModule().active(), line_.parityDropped());
    return true;
}

void Simulator::handle(const std::vector<std::uint8_t>& frame) {
    if (peer_) {
        const auto peerRate = peer_->rate();
        const unsigned ownRate = static_cast<unsigned>(lineModule().active().baudRate());
        if (peerRate && *peerRate != ownRate) {
            // On a real line these bytes would arrive as garbage: no answer, no action.
            log_.note("frame of " + std::to_string(frame.size()) + " bytes ignored: far end at " +
                      std::to_string(*peerRate) + " bit/s, module at " + std::to_string(ownRate));
            return;
        }
    }
    const std::vector<ModuleRegisters*> modules = modulesAt(frame[0]);
    if (modules.empty()) return;
    log_.frame(frame);

    // Station, PDU, two CRC bytes: the frame's length and CRC have been checked.
    constexpr std::size_t kStationAndCrc = 3;
    std::vector<Answer> answers;
    for (ModuleRegisters* module : modules)
        answers.push_back(
            module->handle(frame.data() + 1, frame.size() - kStationAndCrc, Clock::now()));
    if (options_.replyDelay.count() > 0) std::this_thread::sleep_for(options_.replyDelay);
    bool sent = true;
    if (answers.size() == 1) {
        if (!answers.front().pdu.empty()) sent = line_.send(frame[0], answers.front().pdu);
    } else {
        // Two modules drive the line at once: where either sends a 0 bit the line shows one,
        // which an idle-high UART reads as the AND of both bytes. Equal replies pass; replies
        // that differ arrive as one garbled frame whose CRC fails.
        Bytes collided;
        for (const Answer& answer : answers) {
            if (answer.pdu.empty()) continue;
            Bytes raw{frame[0]};
            raw.insert(raw.end(), answer.pdu.begin(), answer.pdu.end());
            raw = codec::appendCRC(raw);
            if (collided.size() < raw.size()) collided.resize(raw.size(), 0xFF);
            for (std::size_t i = 0; i < raw.size(); ++i) collided[i] &= raw[i];
        }
        if (!collided.empty()) sent = line_.sendRaw(collided);
    }
    if (!sent) std::fprintf(stderr, "tm48sim: reply not sent: %s\n", line_.lastError().c_str());
    // The reply left at the old settings; the module now restarts on the new ones.
    bool reopen = false;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        if (answers[i].after != AfterReply::ReopenLine) continue;
        modules[i]->powerUp(Clock::now());
        reopen = true;
    }
    if (reopen) {
        line_.close();
        openLine();
    }
}

int Simulator::run() {
    if (!options_.logPath.empty() && !log_.open(options_.logPath)) {
        std::fprintf(stderr, "tm48sim: cannot write %s: %s\n", options_.logPath.c_str(),
                     std::strerror(errno));
        return kExitLineFailed;
    }
    if (!options_.peer.empty()) peer_ = std::make_unique<PeerLine>(options_.peer);

    // The stop signals stay blocked except while waiting, so a request is never cut in half.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    if (options_.network != SimOptions::Network::None) return serveNetwork(waitMask);
    if (!openLine()) return kExitLineFailed;
    for (ModuleRegisters& module : modules_) module.powerUp(Clock::now());

    std::vector<std::uint8_t> frame;
    while (stopRequested == 0) {
        if (!line_.isOpen() && !openLine()) return kExitLineFailed;
        pollfd waitFor{line_.fd(), POLLIN, 0};
        const int ready = ppoll(&waitFor, 1, nullptr, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "tm48sim: poll failed: %s\n", std::strerror(errno));
            return kExitLineFailed;
        }
        if ((waitFor.revents & POLLIN) == 0 && (waitFor.revents & (POLLHUP | POLLERR)) != 0) {
            std::fprintf(stderr, "tm48sim: %s hung up\n", options_.device.c_str());
            return kExitLineGone;
        }
        switch (line_.receive(frame)) {
            case ModbusLine::Received::Request:
                handle(frame);
                break;
            case ModbusLine::Received::Gone:
                std::fprintf(stderr, "tm48sim: %s went away\n", options_.device.c_str());
                return kExitLineGone;
            case ModbusLine::Received::Foreign:
                if (several()) {
                    if (const auto request = checkedRequest(frame)) handle(*request);
                }
                break;
            case ModbusLine::Received::Noise:
                break;
        }
    }
    return kExitOk;
}

// One client at a time, as a small serial device server takes it; a client that leaves makes
// room for the next. Line settings mean nothing here: the server owns the line.
int Simulator::serveNetwork(const sigset_t& waitMask) {
    const bool gateway = options_.network == SimOptions::Network::ModbusTcp;
    NetServer server;
    if (!server.listen(gateway ? NetServer::Mode::ModbusTcp : NetServer::Mode::RtuOverTcp,
                       options_.tcpPort, lineModule().active())) {
        std::fprintf(stderr, "tm48sim: cannot listen on port %d: %s\n", options_.tcpPort,
                     server.lastError().c_str());
        return kExitLineFailed;
    }
    lineModule().powerUp(Clock::now());
    std::printf("tm48sim: listening on 127.0.0.1:%d (%s), station %u\n", server.port(),
                gateway ? "modbus-tcp" : "rtu-over-tcp", lineModule().active().station);
    std::fflush(stdout);

    NetServer::Request request;
    while (stopRequested == 0) {
        pollfd waitFor{server.hasClient() ? server.clientFd() : server.listenFd(), POLLIN, 0};
        const int ready = ppoll(&waitFor, 1, nullptr, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "tm48sim: poll failed: %s\n", std::strerror(errno));
            return kExitLineFailed;
        }
        if (!server.hasClient()) {
            server.accept();
            continue;
        }
        switch (server.receive(request)) {
            case NetServer::Received::Request: {
                log_.frame(request.raw);
                const Answer answer =
                    lineModule().handle(request.pdu.data(), request.pdu.size(), Clock::now());
                if (options_.replyDelay.count() > 0)
                    std::this_thread::sleep_for(options_.replyDelay);
                if (!answer.pdu.empty() && !server.send(request, answer.pdu))
                    std::fprintf(stderr, "tm48sim: reply not sent: %s\n",
                                 server.lastError().c_str());
                // A restart takes the stored station; rate and format stay the server's.
                if (answer.after == AfterReply::ReopenLine) {
                    lineModule().powerUp(Clock::now());
                    server.setStation(lineModule().active().station);
                }
                break;
            }
            case NetServer::Received::Gone:
                server.dropClient();
                break;
            case NetServer::Received::Ignored:
                break;
        }
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    std::string error;
    switch (parseOptions(argc, argv, options, error)) {
        case ParseResult::Help:
            std::fputs(usageText().c_str(), stdout);
            return kExitOk;
        case ParseResult::Error:
            std::fprintf(stderr, "tm48sim: %s\n%s", error.c_str(), usageText().c_str());
            return kExitUsage;
        case ParseResult::Run:
            break;
    }
    Simulator simulator(options);
    return simulator.run();
}
