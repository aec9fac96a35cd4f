/*
 * Reads a module's settable items and its hardware ID over a Link, one register per request.
 * readModule builds each frame with readRequest, takes the value out with registerValue, and on
 * the first answer without one stores the cause from readFailure and stops. Values read before
 * that stay in the reading.
 */
#include "ModuleRead.h"

#include "RequestTable.h"
#include "Requests.h"
#include "RtuFrame.h"

namespace procedure {

std::optional<std::uint16_t> ModuleReading::value(const device::Item& item) const {
    for (const Value& v : items)
        if (v.item == &item) return v.value;
    return std::nullopt;
}

// Takes over only values that have a JSON form, so the result may hold fewer items than were read.
device::ModuleProfile ModuleReading::profile() const {
    device::ModuleProfile profile;
    for (const Value& v : items)
        if (v.value && device::ModuleProfile::jsonValue(*v.item, *v.value))
            profile.setValue(*v.item, *v.value);
    profile.identity.hardwareId = hardwareId;
    return profile;
}

Failure readFailure(const Answer& answer) {
    Failure failure = Failure::of(answer);
    // A reply lands here only when it held no single register value.
    if (answer.is(Answer::Kind::Reply)) failure.kind = Answer::Kind::BadFrame;
    return failure;
}

Bytes readRequest(std::string_view item, std::uint8_t station) {
    // The name must have a read row in the request table, as the result of findRow is dereferenced
    // unchecked.
    return device::requestFrame(*device::findRow(item, device::Operation::Read), station)
        .value_or(Bytes{});
}

std::optional<std::uint16_t> registerValue(const Answer& answer) {
    if (!answer.is(Answer::Kind::Reply)) return std::nullopt;
    const auto values = codec::RtuFrame::registerValues(answer.frame);
    if (!values || values->size() != 1) return std::nullopt;
    return values->front();
}

Task<ModuleReading> readModule(Link& link, std::uint8_t station, ReadProgress progress) {
    ModuleReading reading;
    for (const device::Item* item : device::ModuleProfile::settableItems())
        reading.items.push_back({item, std::nullopt});
    // Runs one step past the items, and that last step reads the ID: with 3 items, 0 to 2 are
    // items and 3 is the ID.
    for (std::size_t i = 0; i <= reading.items.size(); ++i) {
        const device::Item& item =
            i < reading.items.size() ? *reading.items[i].item : device::item("id");
        const Answer answer = co_await link.ask(readRequest(item.name, station));
        const auto value = registerValue(answer);
        if (!value) {
            reading.failedItem = i < reading.items.size() ? &item : nullptr;
            reading.failure = readFailure(answer);
            co_return reading;
        }
        if (i < reading.items.size())
            reading.items[i].value = value;
        else
            reading.hardwareId = value;
        progress.valueRead(i);
    }
    co_return reading;
}

}  // namespace procedure
