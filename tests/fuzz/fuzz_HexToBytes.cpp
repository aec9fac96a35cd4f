// HexToBytes on any text and any delimiter: it never fails other than by giving no result,
// and whatever it accepts survives the trip through BytesToHex unchanged.
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "HexText.h"

namespace {

constexpr std::size_t kMaxDelimiter = 3;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    std::size_t delimiterSize = in.byte() % (kMaxDelimiter + 1);
    const auto* delimiterBytes = in.take(delimiterSize, delimiterSize);
    std::size_t textSize = 0;
    const auto* textBytes = in.take(size, textSize);
    const std::string delimiter(reinterpret_cast<const char*>(delimiterBytes), delimiterSize);
    const std::string text(reinterpret_cast<const char*>(textBytes), textSize);

    const auto bytes = codec::HexToBytes(text, delimiter);
    if (!bytes) return 0;
    // Every byte needs at least one digit of the text.
    FUZZ_CHECK(!bytes->empty());
    std::size_t digits = 0;
    for (char c : text) digits += isHexDigit(c) ? 1 : 0;
    FUZZ_CHECK(bytes->size() <= digits);

    const std::string hex = codec::BytesToHex(*bytes);
    FUZZ_CHECK(hex.size() == bytes->size() * 3 - 1);
    const auto again = codec::HexToBytes(hex);
    FUZZ_CHECK(again && *again == *bytes);
    return 0;
}
