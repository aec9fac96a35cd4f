#pragma once

#include <QFont>

// The windows' "宋体" where it is installed; elsewhere the Song-style face built into the tool,
// which draws every fixed text with the same widths and look. Characters of neither, such as
// text the user types, come from the font matcher's usual fallback. The family is chosen once.
QFont songFont(double pointSize, bool bold = false);
