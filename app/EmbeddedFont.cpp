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
    static const QString family = registerEmbeddedFont();
    return family;
}

QString embeddedFontCredits() {
    return QStringLiteral(
        "Chinese texts are drawn with a subset of AR PL UMing CN, "
        "(c) 1994-1999 Arphic Technology Co., Ltd., (c) 2003-2007 Arne Goetje, "
        "under the Arphic Public License.");
}
