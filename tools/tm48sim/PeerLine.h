#pragma once

#include <optional>
#include <string>

namespace tm48sim {

// The far end of the line (the tool's side of a pty pair). A pty carries bytes at any rate,
// so the module compares rates itself and stays silent when they differ, as a real line would.
class PeerLine {
public:
    explicit PeerLine(std::string path);
    ~PeerLine();
    PeerLine(const PeerLine&) = delete;
    PeerLine& operator=(const PeerLine&) = delete;

    // The rate the far end is set to, in bit/s; nothing when it cannot be read.
    std::optional<unsigned> rate();

private:
    bool reopen();

    std::string path_;
    int fd_ = -1;
};

}  // namespace tm48sim
