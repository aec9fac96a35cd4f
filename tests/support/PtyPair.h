#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair made in this process: the tool opens appPath through a port mapping,
// and the test plays the far end on `module`.
struct PtyPair {
    int module = -1;  // the far end, the test's side of the line
    int app = -1;     // this process's own descriptor of the tool's end
    QString appPath;

    PtyPair() {
        char name[128] = {};
        if (openpty(&module, &app, name, nullptr, nullptr) != 0) return;
        appPath = QString::fromLocal8Bit(name);
        termios raw{};
        tcgetattr(module, &raw);
        cfmakeraw(&raw);
        tcsetattr(module, TCSANOW, &raw);
    }
    ~PtyPair() {
        closeApp();
        closeModule();
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isOpen() const { return !appPath.isEmpty(); }
    void setModuleNonBlocking() { fcntl(module, F_SETFL, fcntl(module, F_GETFL) | O_NONBLOCK); }
    // The serial library holds a descriptor of its own; this one only keeps the end alive.
    void closeApp() { closeFd(app); }
    // The far end goes away: to the tool this looks like an unplugged adapter.
    void closeModule() { closeFd(module); }

    // Everything the far end can read now (after setModuleNonBlocking).
    QByteArray readModule() {
        QByteArray all;
        char buf[256];
        for (ssize_t n; (n = ::read(module, buf, sizeof buf)) > 0;) all.append(buf, int(n));
        return all;
    }

private:
    static void closeFd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};
