/*
 * Loads the built-in font once, on first use, and hands out its family name and credits.
 */
#include "EmbeddedFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

QString registerEmbeddedFont() {
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(TM48_EMBEDDED_FONT_RESOURCE));
    if (id < 0) return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

}  // namespace

QString embeddedSongFamily() {
    // Initialised on the first call only, so a failed load is remembered too: later calls return
    // the same empty text without trying again.
    static const QString family = registerEmbeddedFont();
    return family;
}

QString embeddedFontCredits() {
    return QStringLiteral(
        "中文文字使用 AR PL UMing CN 字体的子集绘制, "
        "© 1994-1999 Arphic Technology Co., Ltd., © 2003-2007 Arne Goetje, "
        "依照 Arphic Public License 授权。");
}
