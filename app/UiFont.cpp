#include "UiFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

QString chooseSongFamily() {
    // In order of likeness: the Windows face under its Chinese and English names, then the
    // Debian Song-style faces, before any face that can draw Simplified Chinese at all.
    static const QStringList preferred = {
        QStringLiteral("宋体"),
        QStringLiteral("SimSun"),
        QStringLiteral("AR PL UMing CN"),
        QStringLiteral("AR PL UMing TW"),
    };
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : preferred)
        if (installed.contains(family, Qt::CaseInsensitive)) return family;
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (!chinese.isEmpty()) return chinese.first();
    // Nothing fits: keep the name and let the font matcher substitute.
    return preferred.first();
}

}  // namespace

QFont songFont(double pointSize, bool bold) {
    static const QString family = chooseSongFamily();
    QFont font(family);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}
