#include "Answer.h"

#include "ReplyScanner.h"
#include "RtuFrame.h"

namespace procedure {

Answer Answer::of(const Bytes& request, const Bytes& received) {
    Answer answer;
    if (received.empty()) return answer;
    // An adapter that echoes what is sent puts the request before the module's answer.
    Bytes reply = received;
    if (codec::RtuFrame::startsWithEcho(request, reply))
        reply.erase(reply.begin(), reply.begin() + std::ptrdiff_t(request.size()));
    ReplyScanner scanner;
    scanner.add(reply);
    const auto found = scanner.take({ReplyShape::of(request)});
    // Anything but the one frame asked for, alone, is not taken: a reply with garbage around it
    // is what two modules at one address give.
    if (!found || found->frame.size() != reply.size()) {
        answer.kind = Kind::BadFrame;
        return answer;
    }
    answer.frame = found->frame;
    if (found->exception) {
        answer.kind = Kind::Exception;
        answer.exceptionCode = found->frame[codec::RtuFrame::kExceptionCodePos];
    } else {
        answer.kind = Kind::Reply;
    }
    return answer;
}

Failure Failure::of(const Answer& answer) {
    return Failure{answer.kind, answer.exceptionCode, answer.lostReason};
}

}  // namespace procedure
