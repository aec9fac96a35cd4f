#pragma once

#include <QFont>

// The windows' "宋体" where it is installed; elsewhere the closest Song-style face with Chinese
// glyphs, so that fixed texts keep their width and look. The family is chosen once.
QFont songFont(double pointSize, bool bold = false);
