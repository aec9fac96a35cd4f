#pragma once

// tm48ctl writes UTF-8 always: to files and pipes as it is, and on Windows the console is
// switched to UTF-8 (code page 65001) for the run and back to its own (936 on a Chinese
// Windows) at the end, so that the Chinese texts read right on any console.
class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    unsigned int savedCodePage_ = 0;  // 0: nothing to restore
};
