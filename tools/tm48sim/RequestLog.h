#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tm48sim {

// The --log file: one line a request, "01 03 00 28 00 02 44 03", written through at once so
// that a test can read it while the module runs. Appends, so a restarted module adds to it.
class RequestLog {
public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    bool open(const std::string& path);
    void frame(const std::vector<std::uint8_t>& bytes);
    // A remark line; it starts with "#" and holds no frame bytes.
    void note(const std::string& text);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace tm48sim
