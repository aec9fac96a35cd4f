/*
 * Carries a Modbus RTU request to its answer over one SerialLine, trying again when nothing comes.
 * transact() drains the line, writes the request and lets awaitReply() feed the scanner until a
 * fitting frame, the time-out, a stop or a loss ends the wait. Tries left unanswered go into
 * owed_, oldest first, so that later calls recognise their late replies. The scanner and owed_
 * outlive a call, so requests must run one after the other.
 */
#include "RtuTransport.h"

#include <algorithm>

#include "MonotonicClock.h"
#include "RtuFrame.h"
#include "SerialLine.h"

namespace {

// Reads of what is already queued before a request; a line that never stops sending is left
// to the reply's wait, which keeps its time-out.
constexpr int kMaxDrainReads = 8;

}  // namespace

RtuTransport::RtuTransport(SerialLine& line, const MonotonicClock& clock, int timeoutMs,
                           int retries)
    : line_(line), clock_(clock), timeoutMs_(timeoutMs), retries_(retries) {}

// Positions in the returned list equal positions in owed_ once the expired entries are gone;
// callers rely on that when they erase by the index of a match.
std::vector<ReplyShape> RtuTransport::owedShapes() {
    const std::int64_t now = clock_.nowMs();
    while (!owed_.empty() && owed_.front().untilMs < now) owed_.pop_front();
    std::vector<ReplyShape> shapes;
    for (const Owed& owed : owed_) shapes.push_back(owed.shape);
    return shapes;
}

void RtuTransport::markLost(Result& result) {
    result.status = Status::LineLost;
    result.lostReason = line_.lostReason();
    owed_.clear();  // a new connection owes nothing
}

void RtuTransport::takeStale(const Bytes& queued, Result& result) {
    result.staleBytes += queued.size();
    scanner_.add(queued);
    // Late answers among them settle what is owed; the peer answers in order.
    for (auto late = scanner_.take(owedShapes()); late; late = scanner_.take(owedShapes())) {
        // A match at index 1 of three settles entries 0 and 1 and leaves one. The indexes shift,
        // so the shapes are built anew for each take.
        owed_.erase(owed_.begin(), owed_.begin() + std::ptrdiff_t(late->shape + 1));
        ++result.lateReplies;
    }
}

void RtuTransport::drainStale(Result& result) {
    // Bytes left from the last wait count as stale but stay in the scanner for now, since fresh
    // bytes may complete a late reply begun there.
    result.staleBytes += scanner_.keptBytes();
    const std::int64_t turnaroundEnd = clock_.nowMs() + turnaroundMs_;
    // A read returns as soon as something arrives, so the rest of the pause is worked out again
    // each time. A lost line returns at once and would make this loop spin.
    for (std::int64_t left = turnaroundMs_; left > 0 && !line_.isLost();
         left = turnaroundEnd - clock_.nowMs())
        takeStale(line_.read(int(left)), result);
    for (int reads = 0; reads < kMaxDrainReads; ++reads) {
        const Bytes queued = line_.read(0);
        if (queued.empty()) break;
        takeStale(queued, result);
    }
    scanner_.clear();
}

bool RtuTransport::writeRequest(const Bytes& request, Result& result) {
    if (line_.isLost()) {
        markLost(result);
        return false;
    }
    // Told before the write, so a frame the line then refuses is observed too.
    if (observer_) observer_(true, request);
    if (line_.write(request)) return true;
    if (line_.isLost()) {
        markLost(result);
    } else {
        result.writeFailed = true;
    }
    return false;
}

// Compares length and function, not content. A function 6 write has 8 bytes and its normal reply
// is an identical 8, so the two cannot be told apart.
bool RtuTransport::echoIsTheAnswer(const Bytes& request) const {
    const ReplyShape shape = ReplyShape::of(request);
    return !echoExpected_ && shape.length == request.size() && request.size() > 1 &&
           request[1] == shape.function;
}

bool RtuTransport::takeEcho(const Bytes& request, Result& result) {
    if (!scanner_.takeExact(request)) return false;
    scanner_.watchFor({});
    if (!echoExpected_) result.echoSeen = true;
    return true;
}

void RtuTransport::awaitReply(const Bytes& request, Result& result) {
    const ReplyShape shape = ReplyShape::of(request);
    const std::int64_t deadline = clock_.nowMs() + timeoutMs_;
    // Both counters are running totals, so only their change during this wait tells of bad frames.
    const std::size_t skippedBefore = scanner_.skippedBytes();
    const int droppedBefore = line_.droppedFrames();
    // A write's echo is its answer too: then the first copy is taken as the answer, unless the
    // adapter is said to echo.
    bool echoPending = !echoIsTheAnswer(request);
    scanner_.watchFor(echoPending ? request : Bytes{});
    for (;;) {
        // Runs before take(), which would skip the copy as garbage or, for a write, accept it as
        // the reply. It is tried on each pass because the echo may arrive in pieces.
        if (echoPending && takeEcho(request, result)) echoPending = false;
        std::vector<ReplyShape> wanted = owedShapes();
        const std::size_t owedCount = wanted.size();
        // Goes last, so an index below owedCount means an older request. Where both have the same
        // shape, the owed one is matched first.
        wanted.push_back(shape);
        if (auto found = scanner_.take(wanted)) {
            if (found->shape < owedCount) {
                owed_.erase(owed_.begin(), owed_.begin() + std::ptrdiff_t(found->shape + 1));
                ++result.lateReplies;
                // Scans again before reading, as the real answer may already be in the buffer.
                continue;
            }
            if (scanner_.skippedBytes() != skippedBefore) result.droppedBadFrame = true;
            if (observer_) observer_(false, found->frame);
            result.frame = std::move(found->frame);
            result.status = found->exception ? Status::Exception : Status::Reply;
            if (found->exception)
                result.exceptionCode = result.frame[codec::RtuFrame::kExceptionCodePos];
            return;
        }
        if (scanner_.skippedBytes() != skippedBefore || line_.droppedFrames() != droppedBefore)
            result.droppedBadFrame = true;
        if (stopRequested_ && stopRequested_()) {
            result.status = Status::Stopped;
            return;
        }
        // Checked only after the scan, so a reply completed by the last read is still taken. On
        // expiry the status stays NoReply.
        const std::int64_t left = deadline - clock_.nowMs();
        if (left <= 0) return;
        const int waitMs = int(stopRequested_ ? std::min<std::int64_t>(left, kStopCheckMs) : left);
        const Bytes fresh = line_.read(waitMs);
        // Bytes that came in before the loss are scanned first; the loss is reported once a read
        // brings nothing.
        if (fresh.empty() && line_.isLost()) {
            markLost(result);
            return;
        }
        scanner_.add(fresh);
    }
}

RtuTransport::Result RtuTransport::transact(const Bytes& request) {
    Result result;
    int unanswered = 0;
    for (int attempt = 0; attempt <= retries_; ++attempt) {
        // Before a retry too: the turnaround, and nothing stale is kept.
        if (attempt == 0 || turnaroundMs_ > 0) drainStale(result);
        // A refused write is not retried: the status stays NoReply with writeFailed set, and
        // earlier tries are still recorded as owed.
        if (!writeRequest(request, result)) break;
        ++unanswered;
        awaitReply(request, result);
        if (result.status != Status::NoReply) break;
    }
    if (result.status == Status::LineLost || result.status == Status::Stopped) return result;
    // The answer taken may be a late one to an earlier try; the tries after it are owed.
    if (result.status != Status::NoReply) --unanswered;
    const std::int64_t until = clock_.nowMs() + std::max(timeoutMs_, kMinLateWindowMs);
    // If the third try ends with an answer, three were sent and one is settled, so two are owed.
    for (int i = 0; i < unanswered; ++i) owed_.push_back({ReplyShape::of(request), until});
    while (owed_.size() > kMaxOwed) owed_.pop_front();
    return result;
}

// Makes a single attempt, after the same drain and turnaround as transact(), and records nothing
// as owed because no reply is due.
RtuTransport::Result RtuTransport::send(const Bytes& request) {
    Result result;
    drainStale(result);
    if (writeRequest(request, result)) result.status = Status::Reply;
    return result;
}
