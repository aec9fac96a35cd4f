#include "AppIcon.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "UiFont.h"

namespace {

// The product's blues, darkest first, and the warm accent of the thermometer's column.
const QColor kBlueDeep(0x0B, 0x2F, 0x6B);
const QColor kBlue(0x15, 0x65, 0xC0);
const QColor kBlueLight(0x1E, 0x88, 0xE5);
const QColor kBlueMist(0x90, 0xCA, 0xF9);
const QColor kAccent(0xFF, 0x70, 0x43);
const QColor kLedGreen(0x66, 0xFF, 0x88);

constexpr QSize kPictureSize(800, 641);
constexpr double kIconGrid = 24;
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QColor withAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

QFont latinFont(int pixelSize, int weight = QFont::Normal) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// Latin letters and digits from the sans face, the Chinese from the Song face.
QFont chineseFont(int pixelSize, bool bold = false) {
    QFont font = latinFont(pixelSize, bold ? QFont::Bold : QFont::Normal);
    font.setFamilies({font.family(), songFont(1).family()});
    return font;
}

// Everything in units of the 24-pixel grid.
void paintIcon(QPainter& p, int size) {
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kIconGrid, size / kIconGrid);
    p.setPen(Qt::NoPen);

    QLinearGradient tile(0, 1, 0, 23);
    tile.setColorAt(0, kBlueLight);
    tile.setColorAt(1, kBlueDeep);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1, 1, 22, 22), 4.5, 4.5);

    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5.5, 3.5, 5, 12), 2.5, 2.5);
    p.drawEllipse(QPointF(8, 16.5), 3.75, 3.75);

    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(7.25, 8, 1.5, 8), 0.75, 0.75);
    p.drawEllipse(QPointF(8, 16.5), 2.25, 2.25);

    // The two channels as two readings of different height.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(13.5, 6, 7, 3), 1.5, 1.5);
    p.setBrush(kBlueMist);
    p.drawRoundedRect(QRectF(13.5, 11, 5, 3), 1.5, 1.5);
    p.setBrush(withAlpha(Qt::white, 150));
    p.drawRoundedRect(QRectF(13.5, 16, 7, 1.5), 0.75, 0.75);
}

void paintBackground(QPainter& p, const QRect& area) {
    QLinearGradient sky(area.topLeft(), area.bottomRight());
    sky.setColorAt(0, kBlueDeep);
    sky.setColorAt(0.55, kBlue);
    sky.setColorAt(1, kBlueLight);
    p.fillRect(area, sky);

    // A soft light behind the module.
    QRadialGradient glow(QPointF(600, 320), 300);
    glow.setColorAt(0, withAlpha(Qt::white, 60));
    glow.setColorAt(1, withAlpha(Qt::white, 0));
    p.fillRect(area, glow);

    constexpr int kGridStep = 32;
    p.setPen(QPen(withAlpha(Qt::white, 14), 1));
    for (int x = kGridStep; x < area.width(); x += kGridStep) p.drawLine(x, 0, x, area.height());
    for (int y = kGridStep; y < area.height(); y += kGridStep) p.drawLine(0, y, area.width(), y);
}

void paintTexts(QPainter& p) {
    p.setPen(withAlpha(Qt::white, 210));
    p.setFont(latinFont(20, QFont::Bold));
    p.drawText(QPointF(52, 72), QStringLiteral("Korvex"));

    p.setPen(Qt::white);
    p.setFont(latinFont(120, QFont::Bold));
    p.drawText(QPointF(44, 236), QStringLiteral("TM48"));

    p.setFont(chineseFont(36, true));
    p.drawText(QPointF(52, 296), QStringLiteral("温度变送模块调试软件"));

    p.setPen(QPen(kBlueMist, 3));
    p.drawLine(QPointF(54, 322), QPointF(420, 322));

    p.setPen(withAlpha(Qt::white, 225));
    p.setFont(chineseFont(20));
    p.drawText(QPointF(54, 366), QStringLiteral("双通道温度采集  ·  Modbus RTU"));
    p.setFont(latinFont(17));
    p.drawText(QPointF(54, 402), QStringLiteral("PT100   PT1000   K  J  R  S  T  E  B  N"));

    p.setPen(withAlpha(Qt::white, 170));
    p.setFont(latinFont(16));
    p.drawText(QPointF(54, 600), QStringLiteral("V1.0"));
}

void paintTerminalBlock(QPainter& p, const QRectF& block) {
    constexpr int kScrews = 4;
    p.setPen(QPen(withAlpha(Qt::black, 90), 1.5));
    p.setBrush(QColor(0x37, 0x42, 0x4D));
    p.drawRoundedRect(block, 4, 4);
    const double pitch = block.width() / kScrews;
    for (int i = 0; i < kScrews; ++i) {
        const QPointF centre(block.left() + pitch * (i + 0.5), block.center().y());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xCF, 0xD6, 0xDE));
        p.drawEllipse(centre, 11, 11);
        p.setPen(QPen(QColor(0x55, 0x60, 0x6B), 2.5));
        p.drawLine(centre + QPointF(-7, 0), centre + QPointF(7, 0));
    }
}

void paintCable(QPainter& p, const QPointF& from, const QPointF& to, const QString& name) {
    QPainterPath cable(from);
    cable.cubicTo(from + QPointF(0, -70), to + QPointF(-90, 0), to);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(Qt::white, 200), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);

    // The sensor at the cable's end: a sheathed probe.
    p.setPen(QPen(withAlpha(Qt::black, 70), 1));
    QLinearGradient steel(to + QPointF(0, -7), to + QPointF(0, 7));
    steel.setColorAt(0, QColor(0xF4, 0xF6, 0xF8));
    steel.setColorAt(1, QColor(0xA9, 0xB4, 0xBF));
    p.setBrush(steel);
    p.drawRoundedRect(QRectF(to.x(), to.y() - 7, 44, 14), 7, 7);
    p.setBrush(kAccent);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(to.x() + 37, to.y()), 4, 4);

    p.setPen(Qt::white);
    p.setFont(latinFont(14, QFont::Bold));
    p.drawText(QPointF(to.x() + 4, to.y() - 14), name);
}

void paintModule(QPainter& p) {
    // The mounting rail shows on both sides of the module.
    QLinearGradient rail(0, 300, 0, 336);
    rail.setColorAt(0, QColor(0xE3, 0xE8, 0xED));
    rail.setColorAt(1, QColor(0x8E, 0x99, 0xA4));
    p.setPen(Qt::NoPen);
    p.setBrush(rail);
    p.drawRect(QRectF(455, 300, 290, 36));

    const QRectF body(505, 140, 190, 360);
    p.setBrush(withAlpha(Qt::black, 60));
    p.drawRoundedRect(body.translated(8, 10), 12, 12);
    QLinearGradient shell(body.topLeft(), body.topRight());
    shell.setColorAt(0, QColor(0xFA, 0xFB, 0xFC));
    shell.setColorAt(1, QColor(0xD5, 0xDB, 0xE2));
    p.setPen(QPen(withAlpha(kBlueDeep, 120), 1.5));
    p.setBrush(shell);
    p.drawRoundedRect(body, 12, 12);

    paintTerminalBlock(p, QRectF(517, 154, 166, 48));
    paintTerminalBlock(p, QRectF(517, 438, 166, 48));

    const QRectF panel(525, 220, 150, 200);
    QLinearGradient face(panel.topLeft(), panel.bottomLeft());
    face.setColorAt(0, kBlueLight);
    face.setColorAt(1, kBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawRoundedRect(panel, 8, 8);

    p.setPen(Qt::white);
    p.setFont(latinFont(38, QFont::Bold));
    p.drawText(QRectF(panel.left(), panel.top() + 12, panel.width(), 48), Qt::AlignCenter,
               QStringLiteral("TM48"));
    p.setFont(chineseFont(15));
    p.drawText(QRectF(panel.left(), panel.top() + 60, panel.width(), 22), Qt::AlignCenter,
               QStringLiteral("温度变送模块"));

    const QString channels[] = {QStringLiteral("CH1"), QStringLiteral("CH2")};
    for (int i = 0; i < 2; ++i) {
        const double y = panel.top() + 112 + i * 30;
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(kLedGreen, 90));
        p.drawEllipse(QPointF(panel.left() + 30, y), 9, 9);
        p.setBrush(kLedGreen);
        p.drawEllipse(QPointF(panel.left() + 30, y), 5, 5);
        p.setPen(Qt::white);
        p.setFont(latinFont(15, QFont::Bold));
        p.drawText(QPointF(panel.left() + 48, y + 6), channels[i]);
    }
    p.setPen(withAlpha(Qt::white, 200));
    p.setFont(latinFont(12));
    p.drawText(QRectF(panel.left(), panel.bottom() - 28, panel.width(), 20), Qt::AlignCenter,
               QStringLiteral("RS-485  Modbus"));

    paintCable(p, QPointF(537.75, 154), QPointF(712, 70), QStringLiteral("CH1"));
    paintCable(p, QPointF(579.25, 154), QPointF(712, 112), QStringLiteral("CH2"));
}

}  // namespace

namespace AppIcon {

QPixmap splashPicture() {
    QPixmap picture(kPictureSize);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintBackground(p, picture.rect());
    paintTexts(p);
    paintModule(p);
    return picture;
}

QPixmap iconPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintIcon(p, size);
    return pixmap;
}

QIcon windowIcon() {
    QIcon icon;
    for (const int size : kIconSizes) icon.addPixmap(iconPixmap(size));
    return icon;
}

}  // namespace AppIcon
