/*
 * Builds the texts of the About box; text puts the credits after the product lines, so a new entry
 * in credits shows up there by itself.
 */
#include "About.h"

#include "Branding.h"
#include "EmbeddedFont.h"
#include "Version.h"

namespace About {

namespace {
const QString kProduct = QStringLiteral("TM48调试软件");
const QString kLicence = QStringLiteral("GPL-3.0-or-later");
}  // namespace

QString title() {
    return QStringLiteral("关于 ") + kProduct;
}

QStringList credits() {
    // A line here for each work of others that ships inside the tool.
    return {embeddedFontCredits()};
}

QString text() {
    QStringList lines = {
        kProduct,
        QStringLiteral("版本: %1").arg(QString::fromLatin1(kAppVersion)),
        QStringLiteral("Qt: %1").arg(QString::fromLatin1(QT_VERSION_STR)),
        QStringLiteral("许可证: %1").arg(kLicence),
        QStringLiteral("主页: %1").arg(kHomePage),
    };
    const QStringList extra = credits();
    // The empty string becomes a blank line between the product lines and the credits once joined.
    if (!extra.isEmpty()) lines << QString() << extra;
    return lines.join('\n');
}

}  // namespace About
