#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own pictures, drawn from their SVG sources (carried as resources) when asked.
namespace AppIcon {

// The splash window's background: 800 × 641, the product name over a drawing of the module
// (app/pictures/splash.svg.in).
QPixmap splashPicture();

// The window icon: a thermometer and two channel readings on a blue tile, the desktop entry's
// packaging/tm48tool.svg, offered at the sizes desktops ask for.
QIcon windowIcon();

// The icon at one size, for the tests and for anyone who needs a plain picture.
QPixmap iconPixmap(int size);

}  // namespace AppIcon
