// The profile file from any bytes. Checked: parsing never fails hard; a refusal says why; a
// profile that is taken writes a file that reads back as the same registers and identity.
#include <QByteArray>

#include "FuzzCheck.h"
#include "ModuleProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using device::ModuleProfile;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const device::ParsedProfile parsed = ModuleProfile::parse(bytes);
    if (!parsed.profile) {
        FUZZ_CHECK(!parsed.error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(parsed.error.isEmpty());
    const device::ParsedProfile again = ModuleProfile::parse(parsed.profile->toJson());
    FUZZ_CHECK(again.profile.has_value());
    for (const device::Item* item : ModuleProfile::settableItems())
        FUZZ_CHECK(again.profile->value(*item) == parsed.profile->value(*item));
    FUZZ_CHECK(again.profile->identity.hardwareId == parsed.profile->identity.hardwareId);
    FUZZ_CHECK(again.profile->identity.time == parsed.profile->identity.time);
    FUZZ_CHECK(again.profile->identity.port == parsed.profile->identity.port);
    return 0;
}
