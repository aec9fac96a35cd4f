#pragma once

#include <QString>

// The maker's home page: shown in the main window's title and as the splash's link.
inline const QString kHomePage = QStringLiteral("http://www.korvex.com");
