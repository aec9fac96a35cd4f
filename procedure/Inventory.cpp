/*
 * Walks a range of stations on a line and reports which of them are there. takeInventory repeats
 * the walk at the plan's rates and reads each station with readModule, while listBus keeps the
 * present rate and asks for the id, then the sensor. Both are coroutines that await one answer
 * before asking on, and pass each find to the observer as it is made. When the line is lost or the
 * work is stopped, the result keeps what was found so far and its end tells where and why.
 */
#include "Inventory.h"

#include <algorithm>

#include "InventoryRules.h"
#include "RequestTable.h"
#include "Requests.h"
#include "RtuTransport.h"

namespace procedure {

namespace {

// Whatever is not LineLost is recorded as Stopped, so this is only for answers that end the work.
RangeEnd endOf(const Answer& answer, std::int32_t rate, std::uint8_t station) {
    RangeEnd end;
    end.why = answer.is(Answer::Kind::LineLost) ? RangeEnd::Why::LineLost : RangeEnd::Why::Stopped;
    end.rate = rate;
    end.station = station;
    end.lostReason = answer.lostReason;
    return end;
}

// Copies just the parts of an Answer that the overload above reads.
RangeEnd endOf(const Failure& failure, std::int32_t rate, std::uint8_t station) {
    Answer answer;
    answer.kind = failure.kind;
    answer.lostReason = failure.lostReason;
    return endOf(answer, rate, station);
}

bool ends(const std::optional<Failure>& failure) {
    return failure &&
           (failure->kind == Answer::Kind::LineLost || failure->kind == Answer::Kind::Stopped);
}

}  // namespace

// A refusal such as exception 02 proves that a module is there. Codes 0A and 0B are the exception:
// with them a Modbus gateway reports for itself that it could not reach the target.
bool stationPresent(const Answer& answer) {
    constexpr std::uint8_t kGatewayPathUnavailable = 0x0A;
    constexpr std::uint8_t kGatewayTargetFailed = 0x0B;
    if (answer.is(Answer::Kind::Reply)) return true;
    return answer.is(Answer::Kind::Exception) && answer.exceptionCode != kGatewayPathUnavailable &&
           answer.exceptionCode != kGatewayTargetFailed;
}

// The link is held by reference across every co_await, so it must outlive the task; the plan and
// the observer are kept in the coroutine itself.
Task<InventoryResult> takeInventory(Link& link, InventoryPlan plan, InventoryObserver observer) {
    constexpr int kTries = device::InventoryRules::kConflictTries;
    InventoryResult result;
    const std::int32_t home = link.rate();
    // An empty list becomes the single rate 0, which means the line stays as it is: no reopening,
    // and finds carry the link's own rate.
    std::vector<std::int32_t> rates =
        plan.rates.empty() ? std::vector<std::int32_t>{0} : plan.rates;
    // The line is not reopened while a server runs it, so further rates would only ask the same
    // stations again.
    if (rates.size() > 1 && link.serverRunsLine()) {
        rates.resize(1);
        result.askedOnce = true;
    }
    const int stations = plan.last - plan.first + 1;
    const int total = int(rates.size()) * stations;
    int done = 0;
    for (const std::int32_t rate : rates) {
        if (rate != 0 && rate != link.rate() && !link.serverRunsLine() &&
            !co_await link.reopen({rate, {}, {}})) {
            if (plan.endAtUnopenedRate) {
                result.end.why = RangeEnd::Why::RateNotOpened;
                result.end.rate = rate;
                co_return result;
            }
            result.ratesNotOpened.push_back(rate);
            // The skipped stations count as done, so progress still reaches the total: with two
            // rates and stations 1 to 10, a rate that does not open adds 10 of 20 at once.
            done += stations;
            observer.progress(done, total);
            continue;
        }
        for (int station = plan.first; station <= plan.last; ++station) {
            const auto address = std::uint8_t(station);
            InventoryFound found;
            found.rate = rate != 0 ? rate : link.rate();
            found.station = address;
            for (;;) {
                observer.asking(rate, address);
                found.reading = co_await readModule(link, address);
                const auto& failure = found.reading.failure;
                if (!failure || failure->kind != Answer::Kind::BadFrame) break;
                // One garbled reply may be noise on the line: ask the station again from the start,
                // once a late answer to the garbled read could no longer pass for the next one's.
                if (++found.garbledReads >= kTries) break;
                if (!co_await link.wait(RtuTransport::kMinLateWindowMs)) {
                    // A wait cut short is turned from BadFrame into Stopped, so that the check
                    // after the loop ends the whole inventory.
                    found.reading.failure->kind = Answer::Kind::Stopped;
                    break;
                }
            }
            const auto& failure = found.reading.failure;
            // This comes before the listing, so a module whose reading was cut off by the end of
            // the line is not reported.
            if (ends(failure)) {
                result.end = endOf(*failure, rate, address);
                break;
            }
            // A conflict means that the tries ran out on garbled replies; a station garbled once
            // and then read well is listed without one.
            found.conflict = found.garbledReads >= kTries;
            if (found.conflict) found.garbledReads = kTries;
            const bool someRead =
                found.reading.hardwareId ||
                std::any_of(found.reading.items.begin(), found.reading.items.end(),
                            [](const ModuleReading::Value& v) { return bool(v.value); });
            // Without a failure this stays at NoReply, which does no harm as the test below passes
            // on !failure first. A station that stayed silent throughout meets none of the four
            // conditions and is left out.
            Answer refusal;
            if (failure) {
                refusal.kind = failure->kind;
                refusal.exceptionCode = failure->exceptionCode;
            }
            if (!failure || found.conflict || someRead || stationPresent(refusal)) {
                result.found.push_back(found);
                observer.found(result.found.back());
            }
            observer.progress(++done, total);
        }
        // The break above leaves only the station loop; this one keeps the next rate from
        // starting.
        if (!result.end.complete()) break;
    }
    // A lost line is left for its owner to open again; otherwise the line goes home.
    if (plan.comeBack && result.end.why != RangeEnd::Why::LineLost && home != 0 &&
        link.rate() != home && !link.serverRunsLine())
        co_await link.reopen({home, {}, {}});
    co_return result;
}

Task<BusListResult> listBus(Link& link, std::uint8_t first, std::uint8_t last,
                            BusListObserver observer) {
    BusListResult result;
    // The counter is an int, so the loop also ends when last is 255, where a std::uint8_t would
    // wrap to 0.
    for (int station = first; station <= last; ++station) {
        const auto address = std::uint8_t(station);
        observer.asking(address, int(result.found.size()));
        BusStation found;
        found.station = address;
        // The id serves as the probe: an absent station costs one request, and the sensor is asked
        // only of a station that is present.
        found.id = co_await link.ask(readRequest("id", address));
        if (found.id.ends()) {
            result.end = endOf(found.id, 0, address);
            co_return result;
        }
        if (stationPresent(found.id)) {
            found.sensor = co_await link.ask(readRequest("sensor", address));
            result.found.push_back(found);
            observer.found(result.found.back());
            // Set before the early return so that this station counts as asked. If the line ends
            // on the id of station 3 instead, lastAsked stays at 2 while the end names 3.
            result.lastAsked = address;
            // The station is listed with what it said; the line is not asked again.
            if (found.sensor.ends()) {
                result.end = endOf(found.sensor, 0, address);
                co_return result;
            }
        }
        result.lastAsked = address;
    }
    co_return result;
}

}  // namespace procedure
