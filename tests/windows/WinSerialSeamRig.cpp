// The seam cases (tst_SerialSeam) on Windows: WinSerialLibrary on the COM port that the Windows
// test stage maps under Wine to the virtual module's pty (TM48_TEST_COM, 1 unless set).
#include "PortTable.h"
#include "SerialSeamRig.h"
#include "WinSerialLibrary.h"

namespace {

static_assert(WinSerialLibrary::kError == SerialSeamRig::kError);

constexpr int kAbsentPort = 99;

int comNumber() {
    bool ok = false;
    const int number = qEnvironmentVariableIntValue("TM48_TEST_COM", &ok);
    return ok ? number : 1;
}

class WinSerialSeamRig final : public SerialSeamRig {
public:
    bool isReady() const override { return true; }
    QString why() const override { return {}; }
    SerialLibrary& library() override { return library_; }
    int modulePort() const override { return comNumber(); }
    int absentPort() const override { return kAbsentPort; }
    std::optional<bool> waitForBytes(int port, int waitMs) override {
        return library_.waitForBytes(port, waitMs);
    }
    // The far end of the line is the test stage's socat, out of this program's reach.
    bool loseLine() override { return false; }

private:
    WinSerialLibrary library_{PortTable()};
};

}  // namespace

std::unique_ptr<SerialSeamRig> makeSerialSeamRig() {
    return std::make_unique<WinSerialSeamRig>();
}
