#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

class QPainter;
class QWidget;

// The trend as a picture that can be read alone: a title (what, which station on which port,
// the time range), a legend with each shown series' colour, name and figures, then the plot.
class TrendPicture {
public:
    struct Entry {
        QColor colour;
        QString name;
        QString figures;  // "当前 … 最小 … 最大 … 平均 …"
    };

    TrendPicture(QString title, std::vector<Entry> legend, QWidget& plot);

    // Writes PNG, or SVG when the path ends in ".svg"; false when the file cannot be written.
    bool save(const QString& path);
    // Every text drawn by the last save, in order: what a reader of the picture sees.
    const QStringList& drawnTexts() const { return drawn_; }

private:
    int headerHeight() const;
    void paint(QPainter& painter);
    void drawText(QPainter& painter, const QRect& box, const QString& text);

    QString title_;
    std::vector<Entry> legend_;
    QWidget& plot_;
    QStringList drawn_;
};
