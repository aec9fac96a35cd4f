#include "AppIcon.h"

#include <QPainter>
#include <QSvgRenderer>

#include "EmbeddedFont.h"

namespace {

// Both drawings are resources: the icon is the desktop entry's own, the splash picture is
// made from its source with the version filled in.
const QString kIconResource = QStringLiteral(":/pictures/tm48tool.svg");
const QString kSplashResource = QStringLiteral(":/pictures/splash.svg");

constexpr QSize kPictureSize(800, 641);
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QPixmap render(const QString& resource, const QSize& size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QSvgRenderer drawing(resource);
    QPainter painter(&pixmap);
    drawing.render(&painter);
    return pixmap;
}

}  // namespace

namespace AppIcon {

QPixmap splashPicture() {
    // The picture's Chinese is drawn in the face the tool carries, which must be loaded first.
    embeddedSongFamily();
    return render(kSplashResource, kPictureSize);
}

QPixmap iconPixmap(int size) {
    return render(kIconResource, QSize(size, size));
}

QIcon windowIcon() {
    QIcon icon;
    for (const int size : kIconSizes) icon.addPixmap(iconPixmap(size));
    return icon;
}

}  // namespace AppIcon
