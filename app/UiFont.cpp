#include "UiFont.h"

#include <QFontDatabase>
#include <QStringList>

#include "EmbeddedFont.h"

namespace {

QString chooseSongFamily() {
    // The Windows face under its Chinese and English names. The installed AR PL UMing is
    // passed over on purpose: the built-in cut of it draws the same glyphs and loads a
    // hundred kilobytes instead of twenty megabytes.
    static const QStringList windowsFace = {QStringLiteral("宋体"), QStringLiteral("SimSun")};
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : windowsFace)
        if (installed.contains(family, Qt::CaseInsensitive)) return family;
    const QString embedded = embeddedSongFamily();
    if (!embedded.isEmpty()) return embedded;
    // Nothing fits: keep the name and let the font matcher substitute.
    return windowsFace.first();
}

}  // namespace

QFont songFont(double pointSize, bool bold) {
    static const QString family = chooseSongFamily();
    QFont font(family);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}
