/*
 * Turns frames into hex text and parses hex or decimal lists back into numbers. Both parsers hand
 * a lambda to forEachPiece, which cuts the text and stops at the first piece the lambda refuses.
 * The lambda fills a local vector as it goes, so a refusal halfway discards the values already
 * read and the caller gets nullopt, not a partial list.
 */
#include "HexText.h"

#include <charconv>

namespace codec {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

std::string_view trimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Splits at every occurrence of the delimiter; two in a row give an empty piece.
template <typename Visit>
bool forEachPiece(std::string_view text, std::string_view delimiter, Visit visit) {
    // An empty delimiter would be found at `start` each time and never move it forward, so the
    // whole text counts as one piece.
    if (delimiter.empty()) return visit(text);
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(delimiter, start);
        const auto piece = text.substr(start, at == std::string_view::npos ? at : at - start);
        if (!visit(piece)) return false;
        if (at == std::string_view::npos) return true;
        start = at + delimiter.size();
    }
}

}  // namespace

std::string BytesToHex(const Bytes& bytes) {
    std::string text;
    if (bytes.empty()) return text;
    // Three bytes need 3 * 3 - 1 = 8 characters; the early return above keeps 0 * 3 - 1 from
    // wrapping round to a huge size.
    text.reserve(bytes.size() * 3 - 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) text.push_back(' ');
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

std::optional<Bytes> HexToBytes(std::string_view text, std::string_view delimiter) {
    text = trimSpaces(text);
    if (text.empty()) return std::nullopt;
    Bytes bytes;
    const bool ok = forEachPiece(text, delimiter, [&](std::string_view piece) {
        if (piece.empty()) return false;
        unsigned value = 0;
        for (char c : piece) {
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = unsigned(c - 'A' + 10);
            else
                return false;
            value = value * 16 + digit;
            // Checked after every digit, so a long piece cannot overflow: "1FF" goes 1, 31, 511
            // and is refused, while "00FF" passes as 255.
            if (value > 0xFF) return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
        return true;
    });
    if (!ok) return std::nullopt;
    return bytes;
}

std::optional<std::vector<std::int32_t>> ParseLongList(std::string_view text) {
    std::vector<std::int32_t> values;
    const bool ok = forEachPiece(text, ",", [&](std::string_view piece) {
        piece = trimSpaces(piece);
        std::int32_t value = 0;
        const char* begin = piece.data();
        // std::from_chars takes a minus sign but no plus, so a leading plus is stepped over.
        if (!piece.empty() && piece.front() == '+') ++begin;
        const char* end = piece.data() + piece.size();
        const auto [ptr, ec] = std::from_chars(begin, end, value);
        if (begin == end || ec != std::errc() || ptr != end) return false;
        values.push_back(value);
        return true;
    });
    if (!ok) return std::nullopt;
    return values;
}

std::string TwoDigitHex(long long value) {
    // The unsigned conversion wraps modulo 2^64, which keeps the two's complement low byte.
    const auto low = static_cast<std::uint8_t>(static_cast<unsigned long long>(value) & 0xFFu);
    return {kDigits[low >> 4], kDigits[low & 0x0F]};
}

}  // namespace codec
