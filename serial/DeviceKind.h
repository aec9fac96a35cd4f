#pragma once

#include <QString>

// Pseudo-terminals have no modem-control lines: there is nothing to set on them.
bool isPseudoTerminal(const QString& device);
