#pragma once

#include <QString>

#include "ModuleProfile.h"

// Why a file is no profile, in the window's words: the file's key and value, and what the key
// takes.
QString profileFaultText(const device::ProfileFault& fault);
