/*
 * Appends text lines to a stdio file and flushes after each one; until open() succeeds, frame()
 * and note() do nothing.
 */
#include "RequestLog.h"

namespace tm48sim {

RequestLog::~RequestLog() {
    if (file_ != nullptr) std::fclose(file_);
}

bool RequestLog::open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "a");
    return file_ != nullptr;
}

void RequestLog::frame(const std::vector<std::uint8_t>& bytes) {
    if (file_ == nullptr) return;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::fprintf(file_, i == 0 ? "%02X" : " %02X", bytes[i]);
    }
    // Reached for an empty frame too, which then leaves a blank line.
    std::fputc('\n', file_);
    std::fflush(file_);
}

void RequestLog::note(const std::string& text) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "# %s\n", text.c_str());
    std::fflush(file_);
}

}  // namespace tm48sim
