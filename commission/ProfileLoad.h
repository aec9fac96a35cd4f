#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Bytes.h"
#include "ModuleProfile.h"

class LineArbiter;

// Loads a profile into the module the panel names, one request at a time on the line the panel
// and the trend share: it asks the arbiter for the line as a poll does, so that none of its
// requests overlaps a click or a poll. First it reads every settable item and the hardware ID
// and compares them with the file; then, when told, it writes each differing item through the
// item's own write row, reads it back, and stops at the first that does not take. Each step is
// one row; the caller shows the rows and decides whether to write.
class ProfileLoad : public QObject {
    Q_OBJECT
public:
    enum class Action { Write, Same, NotInFile };
    enum class Outcome { Pending, Written, Failed, NotTried };
    struct Row {
        const device::Item* item = nullptr;
        std::optional<std::uint16_t> module;  // none until read
        std::optional<std::uint16_t> file;    // none when the file leaves the item out
        Action action = Action::NotInFile;
        Outcome outcome = Outcome::Pending;
        bool echoed = false;  // the module answered the write as written
        std::optional<std::uint16_t> readBack;
        QString error;  // why the row failed
    };
    enum class Phase { Idle, Reading, Compared, Writing, Done };
    // Why a read failed: a reply that is not a whole frame from the station asked.
    static inline const QString kBadAnswer = QStringLiteral("应答无效");

    struct Line {
        // Writes a frame; false when the port is not open.
        std::function<bool(const Bytes&)> send;
        // The station to ask; none when the panel's address is not usable.
        std::function<std::optional<std::uint8_t>()> station;
        // What went out and came back, for the monitor.
        std::function<void(const Bytes&)> sent = [](const Bytes&) {};
        std::function<void(const Bytes&)> received = [](const Bytes&) {};
    };

    ProfileLoad(LineArbiter& arbiter, Line line, device::ModuleProfile profile,
                QObject* parent = nullptr);

    // Reads the module; readDone() or failed() follows.
    void start();
    // Writes the rows marked Write, line settings and the station last; finished() follows.
    void write();
    // Forgets the request in flight; nothing more is sent.
    void cancel();
    // The port closed or a scan took the line: the request in flight gets no answer, and the
    // load ends as if the module had stopped answering.
    void lineLost();

    Phase phase() const { return phase_; }
    const std::vector<Row>& rows() const { return rows_; }
    std::optional<std::uint16_t> hardwareId() const { return id_; }
    std::optional<std::uint8_t> station() const { return station_; }
    // After readDone(): what the module holds, as a profile of its own.
    device::ModuleProfile moduleProfile() const;
    // The rows to write that change the station or the line's settings.
    std::vector<const Row*> lineChanges() const;
    bool anythingToWrite() const;
    // After finished(): ok, partial or failed (CommissionLog's words), and the log's record.
    QString verdict() const { return verdict_; }
    // Why the load stopped; empty when it did not.
    QString error() const { return error_; }
    QJsonObject record(const QString& time, const QString& file, const QString& port) const;

signals:
    void rowChanged(int row);
    void readDone();
    // Reading stopped: the module did not answer as asked.
    void failed(const QString& why);
    void finished(const QString& verdict);

private:
    enum class Step { Read, Write, ReadBack };
    void next();
    void sendNow();
    void replyTaken(const Bytes& reply);
    void replyMissing();
    void handle(const std::optional<Bytes>& reply);
    void finishWriting(const QString& error);
    Bytes currentRequest() const;

    LineArbiter& arbiter_;
    Line line_;
    device::ModuleProfile profile_;
    std::vector<Row> rows_;
    Phase phase_ = Phase::Idle;
    Step step_ = Step::Read;
    std::size_t index_ = 0;  // the row asked about; rows_.size(): the hardware ID
    bool awaiting_ = false;
    bool waitingLine_ = false;
    Bytes request_;
    std::optional<std::uint8_t> station_;
    std::optional<std::uint16_t> id_;
    QString verdict_;
    QString error_;
};
