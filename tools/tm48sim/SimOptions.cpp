/*
 * Turns the command line into a SimOptions, an error text or a help request. parseOptions() walks
 * the arguments with getopt_long and passes most values through small parsers that return nothing
 * on bad input, so the first bad value ends the parse. Rules that span several options are checked
 * after the loop, because options may come in any order. Options not given keep the values the
 * caller passed in, and after an error some fields may already have changed.
 */
#include "SimOptions.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "RegisterMap.h"

namespace tm48sim {

namespace {

// The ids start at 1000 to stay clear of character codes: getopt_long reports an unknown option or
// a missing value as '?', which is 63 and must not equal an id. A new id needs an entry in
// kOptions and a case in parseOptions().
enum OptionId {
    kDevice = 1000,
    kBaud,
    kParity,
    kStop,
    kAddress,
    kCh1,
    kCh2,
    kModuleTemp,
    kSensor,
    kId,
    kOpenChannel,
    kReplyDelay,
    kResetWindow,
    kLog,
    kPeer,
    kHold,
    kProfile,
    kSeed,
    kStations,
    kTcp,
    kRtuOverTcp,
    kDuplicate,
    kReject,
    kHelp,
};

// getopt_long finds the end of the table by the zeroed last entry, so new options go before it. It
// also accepts unambiguous abbreviations, which a new name can break: "--see" means --seed, while
// "--se" fits --sensor too and is refused.
constexpr option kOptions[] = {
    {"device", required_argument, nullptr, kDevice},
    {"baud", required_argument, nullptr, kBaud},
    {"parity", required_argument, nullptr, kParity},
    {"stop", required_argument, nullptr, kStop},
    {"address", required_argument, nullptr, kAddress},
    {"ch1", required_argument, nullptr, kCh1},
    {"ch2", required_argument, nullptr, kCh2},
    {"module-temp", required_argument, nullptr, kModuleTemp},
    {"sensor", required_argument, nullptr, kSensor},
    {"id", required_argument, nullptr, kId},
    {"open-channel", required_argument, nullptr, kOpenChannel},
    {"reply-delay", required_argument, nullptr, kReplyDelay},
    {"reset-window", required_argument, nullptr, kResetWindow},
    {"log", required_argument, nullptr, kLog},
    {"peer", required_argument, nullptr, kPeer},
    {"hold", no_argument, nullptr, kHold},
    {"profile", required_argument, nullptr, kProfile},
    {"seed", required_argument, nullptr, kSeed},
    {"stations", required_argument, nullptr, kStations},
    {"tcp", required_argument, nullptr, kTcp},
    {"rtu-over-tcp", required_argument, nullptr, kRtuOverTcp},
    {"duplicate", required_argument, nullptr, kDuplicate},
    {"reject", required_argument, nullptr, kReject},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

constexpr int kMaxRegisterValue = device::kUnsignedRegister.max;
// A reply delay may be up to one minute and a reset window up to one hour, both in milliseconds.
constexpr int kMaxDelayMs = 60000;
constexpr int kMaxTcpPort = 65535;
constexpr int kMaxWindowMs = 3600000;
// A temperature must fit a register in tenths.
constexpr double kTenthsPerDegree = 10.0;
// The divisor is a double on purpose: an integer division would cut the tenths off the limit.
constexpr double kMinCelsius = device::kSignedRegister.min / kTenthsPerDegree;
constexpr double kMaxCelsius = device::kSignedRegister.max / kTenthsPerDegree;

// Accepts only text that is a number from end to end. from_chars stops at the first foreign
// character, so "12x" yields 12 but is refused because `end` falls short of the text's end. Empty
// text, a leading space, "+5" and a value too large for int fail as well. Both bounds are
// inclusive.
std::optional<int> parseInt(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseCelsius(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // strtod also reads "nan" and "inf". A NaN would slip through both range comparisons, since
    // each is false for it, so isfinite() is what stops it.
    if (end == text || *end != '\0' || !std::isfinite(value) || value < kMinCelsius ||
        value > kMaxCelsius) {
        return std::nullopt;
    }
    return value;
}

// "1,2,5-9": distinct stations of 1..247.
std::optional<std::vector<std::uint16_t>> parseStations(std::string_view text) {
    std::vector<std::uint16_t> stations;
    while (true) {
        // Each round takes the piece up to the next comma. A separator that is not found gives
        // npos, and substr then takes all that is left, so a lone number becomes a range whose
        // first and last are equal. "1,2,5-9" yields 1, 2, 5, 6, 7, 8, 9; the order is kept
        // because hardware IDs follow the position in the list.
        const std::size_t comma = text.find(',');
        const std::string_view piece = text.substr(0, comma);
        const std::size_t dash = piece.find('-');
        const auto first = parseInt(piece.substr(0, dash), kMinStation, kMaxStation);
        const auto last = dash == std::string_view::npos
                              ? first
                              : parseInt(piece.substr(dash + 1), kMinStation, kMaxStation);
        // Refuses a backward range such as "9-5". An empty piece does not parse either, so "1,,2"
        // and a trailing comma fail here.
        if (!first || !last || *last < *first) return std::nullopt;
        for (int station = *first; station <= *last; ++station) {
            // A repeated station fails the whole list instead of being dropped: "5-9,7" is refused
            // at the 7.
            for (std::uint16_t known : stations)
                if (known == station) return std::nullopt;
            stations.push_back(static_cast<std::uint16_t>(station));
        }
        if (comma == std::string_view::npos) return stations;
        text.remove_prefix(comma + 1);
    }
}

// A register as written in the manual's tables: decimal or 0x hex.
std::optional<int> parseRegister(std::string_view text) {
    constexpr int kHex = 16;
    int value = 0;
    int base = 10;
    // The prefix is removed by hand because from_chars does not accept it in base 16: "0x28" is
    // read as 28 hex, which is 40. A bare "0x" stays decimal and fails at the x. A leading zero
    // does not mean octal, so "010" is 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = kHex;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > kMaxRegisterValue)
        return std::nullopt;
    return value;
}

}  // namespace

// The defaults and ranges are typed in as text, so a change in LineSettings, Readings or the
// limits above has to be repeated here. The hardware ID 4660, for example, is the 0x1234 of
// Readings.
std::string usageText() {
    return "Usage: tm48sim --device PATH | --tcp PORT | --rtu-over-tcp PORT [options]\n"
           "A virtual TM48 temperature module: serves its Modbus RTU registers on PATH.\n"
           "\n"
           "  --device PATH        serial device (or pty) to serve on\n"
           "  --tcp PORT           serve Modbus TCP on 127.0.0.1:PORT instead, as a gateway\n"
           "                       would (0: any free port, printed at start)\n"
           "  --rtu-over-tcp PORT  serve raw RTU frames on 127.0.0.1:PORT instead, as a\n"
           "                       transparent serial device server would\n"
           "  --baud N             line rate, one of 300 600 1200 2400 4800 9600 19200 38400\n"
           "                       43000 56000 57600 115200 (default 9600)\n"
           "  --parity N|E|O       parity (default N)\n"
           "  --stop 1|1.5|2       stop bits (default 1)\n"
           "  --address N          station address 1..247 (default 1); station 0 is answered too\n"
           "  --stations LIST      several modules on the line, e.g. 1,2,5-9 (replaces "
           "--address);\n"
           "                       each has its own registers, its hardware ID is --id plus its\n"
           "                       position in the list, and none answers station 0\n"
           "  --duplicate N        a second module at station N (one of the stations) with the\n"
           "                       next hardware ID: both answer, their replies collide\n"
           "  --reject N:REG       the module at station N refuses every write to register REG\n"
           "                       (decimal or 0x hex) with exception 03; may be repeated\n"
           "  --ch1 T, --ch2 T     channel temperatures in degrees C (default 25.3, 26.1)\n"
           "  --module-temp T      module temperature in degrees C (default 24.5)\n"
           "  --sensor CODE        sensor type code 0 1 16..23 30 (default 0, PT100)\n"
           "  --id N               hardware ID 0..65535 (default 4660)\n"
           "  --open-channel 1|2   that channel's sensor is open: it reads -2048\n"
           "  --profile NAME       how the temperatures move: drift (+-0.2 C in a minute,\n"
           "                       the default), hold, ramp (+-3 C in four minutes), step\n"
           "                       (+5 C and back, a minute each) or noise (+-0.5 C)\n"
           "  --hold               the same as --profile hold\n"
           "  --seed N             the noise profile's seed, 0..4294967295 (default 1)\n"
           "  --reply-delay MS     wait this long before each reply (default 0)\n"
           "  --reset-window MS    how long after a start the communication reset is\n"
           "                       accepted (default 2000)\n"
           "  --log FILE           append every request received, in hex, one a line\n"
           "  --peer PATH          the other end of the pty pair: answer only while its rate\n"
           "                       equals the module's own rate\n"
           "  --help               show this text\n";
}

ParseResult parseOptions(int argc, char** argv, SimOptions& options, std::string& error) {
    // getopt keeps its position in globals: setting optind back to 1 starts this parse at the
    // first argument whatever ran before. With opterr at 0 it prints nothing itself, and the
    // message goes to the caller through `error`.
    optind = 1;
    opterr = 0;
    int id = 0;
    while ((id = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        const std::string_view arg = optarg != nullptr ? optarg : "";
        const auto bad = [&](const char* what) {
            error = std::string("invalid ") + what + ": '" + std::string(arg) + "'";
            return ParseResult::Error;
        };
        switch (id) {
            case kDevice:
                options.device = arg;
                break;
            case kPeer:
                options.peer = arg;
                break;
            case kLog:
                options.logPath = arg;
                break;
            case kBaud: {
                // The range check only yields a number; the lookup in the rate list decides. 9600
                // becomes code 5, while 9601 is within range but has no code.
                const auto rate = parseInt(arg, 0, kBaudRates.back());
                const auto code = rate ? baudCodeOf(*rate) : std::nullopt;
                if (!code) return bad("--baud");
                options.line.baudCode = *code;
                break;
            }
            case kParity:
                if (arg == "N" || arg == "n") {
                    options.line.parityCode = kParityNone;
                } else if (arg == "O" || arg == "o") {
                    options.line.parityCode = kParityOdd;
                } else if (arg == "E" || arg == "e") {
                    options.line.parityCode = kParityEven;
                } else {
                    return bad("--parity");
                }
                break;
            case kStop:
                if (arg == "1") {
                    options.line.stopCode = kStopOne;
                } else if (arg == "1.5") {
                    options.line.stopCode = kStopOneAndHalf;
                } else if (arg == "2") {
                    options.line.stopCode = kStopTwo;
                } else {
                    return bad("--stop");
                }
                break;
            case kAddress: {
                const auto station = parseInt(arg, kMinStation, kMaxStation);
                if (!station) return bad("--address");
                options.line.station = static_cast<std::uint16_t>(*station);
                break;
            }
            case kCh1:
            case kCh2:
            case kModuleTemp: {
                // Uses optarg and not arg: strtod reads up to a terminating NUL, which a
                // string_view does not promise.
                const auto celsius = parseCelsius(optarg);
                if (!celsius) return bad("temperature");
                (id == kCh1   ? options.readings.ch1Celsius
                 : id == kCh2 ? options.readings.ch2Celsius
                              : options.readings.moduleCelsius) = *celsius;
                break;
            }
            case kSensor: {
                const auto code = parseInt(arg, 0, kMaxRegisterValue);
                // The upper bound on the parsed value is what lets the cast below keep it whole;
                // isSensorCode() then narrows it to the known types.
                if (!code || !isSensorCode(*code)) return bad("--sensor");
                options.readings.sensorCode = static_cast<std::uint16_t>(*code);
                break;
            }
            case kId: {
                const auto hardwareId = parseInt(arg, 0, kMaxRegisterValue);
                if (!hardwareId) return bad("--id");
                options.readings.hardwareId = static_cast<std::uint16_t>(*hardwareId);
                break;
            }
            case kOpenChannel: {
                const auto channel = parseInt(arg, 1, 2);
                if (!channel) return bad("--open-channel");
                options.readings.openChannel = *channel;
                break;
            }
            case kReplyDelay: {
                const auto ms = parseInt(arg, 0, kMaxDelayMs);
                if (!ms) return bad("--reply-delay");
                options.replyDelay = std::chrono::milliseconds(*ms);
                break;
            }
            case kResetWindow: {
                const auto ms = parseInt(arg, 0, kMaxWindowMs);
                if (!ms) return bad("--reset-window");
                options.resetWindow = std::chrono::milliseconds(*ms);
                break;
            }
            case kHold:
                // --hold and --profile write the same field, so the later one on the command line
                // wins.
                options.readings.profile.kind = ProfileKind::Hold;
                break;
            case kProfile: {
                const auto kind = profileNamed(arg);
                if (!kind) return bad("--profile");
                options.readings.profile.kind = *kind;
                break;
            }
            case kSeed: {
                // Parsed here because a seed may reach 4294967295, beyond the int that parseInt()
                // returns. For an unsigned type from_chars takes no minus sign, so "-1" fails, and
                // 4294967296 is reported as out of range.
                std::uint32_t seed = 0;
                const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), seed);
                if (ec != std::errc() || end != arg.data() + arg.size()) return bad("--seed");
                options.readings.profile.seed = seed;
                break;
            }
            case kStations: {
                const auto stations = parseStations(arg);
                if (!stations) return bad("--stations");
                options.stations = *stations;
                break;
            }
            case kTcp:
            case kRtuOverTcp: {
                const auto port = parseInt(arg, 0, kMaxTcpPort);
                if (!port) return bad(id == kTcp ? "--tcp" : "--rtu-over-tcp");
                options.network =
                    id == kTcp ? SimOptions::Network::ModbusTcp : SimOptions::Network::RtuOverTcp;
                options.tcpPort = *port;
                break;
            }
            case kDuplicate: {
                const auto station = parseInt(arg, kMinStation, kMaxStation);
                if (!station) return bad("--duplicate");
                options.duplicate = static_cast<std::uint16_t>(*station);
                break;
            }
            case kReject: {
                // "3:0x28" gives station 3 and register 40. Without a colon the whole text is
                // tried as the station, but `reg` stays empty and the option fails. Valid pairs
                // are appended, so repeated options add up.
                const std::size_t colon = arg.find(':');
                const auto station = parseInt(arg.substr(0, colon), kMinStation, kMaxStation);
                const auto reg = colon == std::string_view::npos
                                     ? std::nullopt
                                     : parseRegister(arg.substr(colon + 1));
                if (!station || !reg) return bad("--reject");
                options.refusals.push_back(
                    {static_cast<std::uint16_t>(*station), static_cast<std::uint16_t>(*reg)});
                break;
            }
            case kHelp:
                // Returns at once: arguments after --help are not looked at, and the checks after
                // the loop are skipped.
                return ParseResult::Help;
            default:
                // getopt_long has normally moved optind past the argument it refused, so the one
                // before optind is named. For a final "--baud" without a value that is "--baud"
                // itself.
                error = std::string("unknown or incomplete option: ") +
                        (optind > 0 && optind <= argc ? argv[optind - 1] : "?");
                return ParseResult::Error;
        }
    }
    // What is left over is not an option. GNU getopt_long moves such words behind the options, so
    // the first of them is the one reported.
    if (optind < argc) {
        error = std::string("unexpected argument: ") + argv[optind];
        return ParseResult::Error;
    }
    // Tells whether a module will have this station. Once --stations has given a list, the
    // --address value no longer counts.
    const auto onTheLine = [&options](std::uint16_t station) {
        if (options.stations.empty()) return station == options.line.station;
        return std::find(options.stations.begin(), options.stations.end(), station) !=
               options.stations.end();
    };
    // 0 stands for no --duplicate given; the option cannot store it, because stations below
    // kMinStation are refused while parsing.
    if (options.duplicate != 0 && !onTheLine(options.duplicate)) {
        error = "--duplicate " + std::to_string(options.duplicate) + ": no module has that station";
        return ParseResult::Error;
    }
    for (const SimOptions::Refusal& refusal : options.refusals) {
        if (!onTheLine(refusal.station)) {
            error = "--reject " + std::to_string(refusal.station) + ": no module has that station";
            return ParseResult::Error;
        }
    }
    // The comparison is true in the two wrong cases: no device and no network (true == true), or a
    // device together with a network (false == false). Only one of the two kinds may be chosen.
    if (options.device.empty() == (options.network == SimOptions::Network::None)) {
        error = "give one of --device, --tcp and --rtu-over-tcp";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

}  // namespace tm48sim
