/*
 * Paints a white header with title and legend, then the live plot widget under it, and writes both
 * as one picture. save() picks the output by the path's ending, sizes the canvas from the plot's
 * current size and hands a painter to paint(), which is shared by both formats. Texts go through
 * drawText(), which also records them, so the list reflects the latest save.
 */
#include "TrendPicture.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

#include "UiFont.h"

namespace {

constexpr int kMargin = 10;
constexpr int kLine = 20;
constexpr int kSwatch = 12;
constexpr int kNameWidth = 90;
constexpr double kTitlePt = 11;
constexpr double kTextPt = 9;
const QString kSvgSuffix = QStringLiteral("svg");

}  // namespace

// The plot is held by reference, so the widget must outlive this object.
TrendPicture::TrendPicture(QString title, std::vector<Entry> legend, QWidget& plot)
    : title_(std::move(title)), legend_(std::move(legend)), plot_(plot) {}

// One line for the title and one for each legend entry between two margins: three entries give 10
// + 20 * 4 + 10 = 100 pixels.
int TrendPicture::headerHeight() const {
    return kMargin + kLine * int(1 + legend_.size()) + kMargin;
}

void TrendPicture::drawText(QPainter& painter, const QRect& box, const QString& text) {
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    drawn_ << text;
}

void TrendPicture::paint(QPainter& painter) {
    const int width = plot_.width();
    painter.fillRect(QRect(0, 0, width, headerHeight()), Qt::white);
    painter.setPen(Qt::black);
    painter.setFont(songFont(kTitlePt, true));
    drawText(painter, QRect(kMargin, kMargin, width - 2 * kMargin, kLine), title_);
    painter.setFont(songFont(kTextPt));
    int y = kMargin + kLine;
    for (const Entry& entry : legend_) {
        // (20 - 12) / 2 = 4 pixels above the swatch centre it in its line.
        painter.fillRect(QRect(kMargin, y + (kLine - kSwatch) / 2, kSwatch, kSwatch), entry.colour);
        painter.setPen(entry.colour);
        drawText(painter, QRect(kMargin + kSwatch + kMargin / 2, y, kNameWidth, kLine), entry.name);
        painter.setPen(Qt::black);
        const int figuresLeft = kMargin + kSwatch + kMargin / 2 + kNameWidth;
        drawText(painter, QRect(figuresLeft, y, width - figuresLeft - kMargin, kLine),
                 entry.figures);
        y += kLine;
    }
    // The plot as it is on screen, below the header.
    plot_.render(&painter, QPoint(0, headerHeight()));
}

bool TrendPicture::save(const QString& path) {
    drawn_.clear();
    const QSize size(plot_.width(), headerHeight() + plot_.height());
    if (QFileInfo(path).suffix().compare(kSvgSuffix, Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(title_);
        QPainter painter;
        if (!painter.begin(&svg)) return false;
        paint(painter);
        // end() must come first, as it finishes the output; the size is then read from disk, and
        // an empty file counts as a failure.
        return painter.end() && QFileInfo(path).size() > 0;
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    // The format is fixed, so a path with some other suffix still receives PNG data.
    return image.save(path, "PNG");
}
