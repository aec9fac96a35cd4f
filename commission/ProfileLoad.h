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
#include "ModuleRestart.h"

class LineArbiter;

// Loads a profile into the module the panel names, one request at a time on the line the panel
// and the trend share: it asks the arbiter for the line as a poll does, so that none of its
// requests overlaps a click or a poll. First it reads every settable item and the hardware ID
// and compares them with the file; then, when told, it writes each differing item through the
// item's own write row, reads it back, and stops at the first that does not take. Each step is
// one row; the caller shows the rows and decides whether to write.
//
// A new station or line setting takes effect at the module's restart. After the writes the load
// sends the restart, asks its owner to reopen the port at the new settings (relinkNeeded, then
// relinked), and reads every written item again there, asking a few times while the module
// comes up. Only then is the load ok.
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
        bool verifiedThere = false;  // readBack came at the new settings after the restart
        QString error;               // why the row failed
    };
    // Where the module answers once its new station and line settings took effect, in its own
    // codes; the rate's and the parity's are also their lists' positions.
    struct Relink {
        std::uint8_t station = 0;
        std::uint16_t baud = 0;
        std::uint16_t stop = 0;
        std::uint16_t parity = 0;
    };
    static constexpr int kRelinkTries = device::kRelinkTries;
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
        // True when the port leads to a network server that runs the serial line at its own
        // settings: a module moved to another rate or frame could not be reached through it.
        std::function<bool()> serverRunsLine = [] { return false; };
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
    // load ends as if the module had stopped answering. The close of the owner's own reopen
    // after relinkNeeded() is no loss.
    void lineLost();
    // The owner's answer to relinkNeeded(): the port is open again at those settings, or not.
    void relinked(bool open);

    Phase phase() const { return phase_; }
    const std::vector<Row>& rows() const { return rows_; }
    std::optional<std::uint16_t> hardwareId() const { return id_; }
    std::optional<std::uint8_t> station() const { return station_; }
    // After readDone(): what the module holds, as a profile of its own.
    device::ModuleProfile moduleProfile() const;
    // The rows to write that change the station or the line's settings.
    std::vector<const Row*> lineChanges() const;
    // After readDone(): where the module answers after the restart that follows the writes;
    // none when nothing written needs one.
    std::optional<Relink> relinkTarget() const;
    // After readDone(): why write() would refuse to start, since the port could not follow the
    // module to its new settings; empty when it would write.
    QString writeRefusal() const;
    // The module echoed its restart: it now runs at relinkTarget().
    bool restarted() const { return restarted_; }
    // After finished(): every written item was read back at the new settings.
    bool verifiedThere() const { return verifiedThere_; }
    bool anythingToWrite() const;
    // After finished(): ok, partial or failed (CommissionLog's words), and the log's record,
    // which names the new station once the module was verified there. The record's stations are
    // the module's own, as read, also when the panel reached it at station 0.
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
    // The module was sent its restart: the owner reopens the port at these settings, asks the
    // station from now on, and calls relinked().
    void relinkNeeded(const ProfileLoad::Relink& settings);

private:
    enum class Step { Read, Write, ReadBack, Restart, ReadThere };
    void next();
    void sendNow();
    void replyTaken(const Bytes& reply);
    void replyMissing();
    void handle(const std::optional<Bytes>& received);
    void handleWriting(const std::optional<std::uint16_t>& value, bool echoed);
    void finishWriting(const QString& error);
    Bytes currentRequest() const;
    std::uint8_t askedStation() const;
    // The station the module holds, as read; the one asked until it is read.
    std::optional<std::uint8_t> ownStation() const;
    // The row of the item named, none for an item the load does not list.
    const Row* rowOf(const char* name) const;

    LineArbiter& arbiter_;
    Line line_;
    device::ModuleProfile profile_;
    std::vector<Row> rows_;
    Phase phase_ = Phase::Idle;
    Step step_ = Step::Read;
    std::size_t index_ = 0;  // the row asked about; rows_.size(): the hardware ID
    bool awaiting_ = false;
    bool waitingLine_ = false;
    bool relinking_ = false;  // between relinkNeeded() and relinked()
    bool restarted_ = false;
    bool verifiedThere_ = false;
    int tries_ = 0;  // the current read at the new settings
    std::optional<Relink> relink_;
    Bytes request_;
    std::optional<std::uint8_t> station_;
    std::optional<std::uint16_t> id_;
    QString verdict_;
    QString error_;
};
