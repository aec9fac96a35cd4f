// The seam cases (tst_SerialSeam) on Linux: QtSerialLibrary, with the virtual module on a socat
// pty pair behind port 1.
#include "PortTable.h"
#include "PtyModule.h"
#include "QtSerialLibrary.h"
#include "SerialSeamRig.h"

namespace {

// The shared cases compare results with the rig's constant, so the build must fail if this
// library's own value ever differs.
static_assert(QtSerialLibrary::kError == SerialSeamRig::kError);

constexpr int kModulePort = 1;
constexpr int kAbsentPort = 2;

class QtSerialSeamRig final : public SerialSeamRig {
public:
    QtSerialSeamRig() {
        // A failed start is only remembered. The constructor goes on, so library() has an object
        // to return either way, and isReady() tells the caller whether the module answers.
        ready_ = module_.start(
            {QStringLiteral("--baud"), QStringLiteral("19200"), QStringLiteral("--hold")});
        PortTable table(false);
        table.map(kModulePort, module_.appEnd());
        table.map(kAbsentPort, QStringLiteral("/dev/tm48-no-such-device"));
        library_ = std::make_unique<QtSerialLibrary>(table);
    }

    bool isReady() const override { return ready_; }
    QString why() const override { return module_.errorString(); }
    SerialLibrary& library() override { return *library_; }
    int modulePort() const override { return kModulePort; }
    int absentPort() const override { return kAbsentPort; }
    std::optional<bool> waitForBytes(int port, int waitMs) override {
        return library_->waitForBytes(port, waitMs);
    }
    bool loseLine() override {
        module_.killSocat();
        return true;
    }

private:
    // Members are destroyed in reverse order, so the library goes before the module at the far end
    // of its port. Keep this order.
    PtyModule module_;
    bool ready_ = false;
    std::unique_ptr<QtSerialLibrary> library_;
};

}  // namespace

std::unique_ptr<SerialSeamRig> makeSerialSeamRig() {
    return std::make_unique<QtSerialSeamRig>();
}
