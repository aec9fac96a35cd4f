#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own pictures, drawn when asked so that no image files need to travel with it.
namespace AppIcon {

// The splash window's background: 800 × 641, the product name over a drawing of the module.
QPixmap splashPicture();

// The window icon: a thermometer and two channel readings on a blue tile, drawn on a 24-pixel
// grid (the desktop entry's packaging/tm48tool.svg is the same drawing) and offered at the
// sizes desktops ask for.
QIcon windowIcon();

// The icon at one size, for the tests and for anyone who needs a plain picture.
QPixmap iconPixmap(int size);

}  // namespace AppIcon
