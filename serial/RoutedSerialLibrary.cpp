/*
 * Picks the library that serves a port from the kind in its table entry and remembers the answer.
 * A port without an entry counts as serial, so its calls still reach a library that can refuse
 * them.
 */
#include "RoutedSerialLibrary.h"

RoutedSerialLibrary::RoutedSerialLibrary(PortTable table)
    : table_(std::move(table)),
      serial_(table_),
      network_([this](int port) { return table_.endpoint(port); }) {}

PortEndpoint::Kind RoutedSerialLibrary::portKind(int port) {
    const auto it = kinds_.constFind(port);
    if (it != kinds_.constEnd()) return *it;
    const std::optional<PortEndpoint> endpoint = table_.endpoint(port);
    const PortEndpoint::Kind kind = endpoint ? endpoint->kind : PortEndpoint::Kind::Serial;
    kinds_.insert(port, kind);
    return kind;
}

SerialLibrary& RoutedSerialLibrary::route(int port) {
    if (portKind(port) == PortEndpoint::Kind::Serial) return serial_;
    return network_;
}
