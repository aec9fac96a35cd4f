#pragma once

#include <QString>
#include <QStringList>

// What "关于" shows: the product, its version, the Qt it was built with, its licence and
// its home page, then the credits.
namespace About {
QString title();
QString text();
// Lines owed to the work of others that ships with the tool (fonts, images), one a line.
QStringList credits();
}  // namespace About
