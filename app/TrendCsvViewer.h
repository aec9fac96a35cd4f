#pragma once

#include <QList>
#include <QPointF>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "CsvTrendReader.h"
#include "SampleCursor.h"
#include "TrendPlot.h"
#include "TrendStore.h"

class QChartView;
class QCheckBox;
class QLabel;
class QValueAxis;

// A recorded run opened from its CSV file, to look at: the plot over the whole file or a part
// zoomed with the wheel and dragged, the figures of what is shown, and a crosshair that reads
// a sample's time, values and note. Nothing in it can change the run.
class TrendCsvViewer : public QWidget {
    Q_OBJECT
public:
    TrendCsvViewer(trend::RecordedRun run, const QString& path, QWidget* parent);

    const trend::TrendStore& store() const { return run_.store; }
    QChartView* chartView() const { return plot_->view(); }
    std::optional<std::size_t> crosshairSample() const { return crosshair_.index(run_.store); }
    // The view shown, in milliseconds since the epoch.
    qint64 viewFromMs() const { return viewFromMs_; }
    qint64 viewToMs() const { return viewToMs_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(class QResizeEvent* event) override;

private:
    void buildUi(const QString& path);
    void redraw();
    void showFigures();
    void showView(qint64 fromMs, qint64 toMs);
    void zoomAt(double chartX, bool in);
    void crosshairAt(std::size_t i);
    void showCrosshair();

    trend::RecordedRun run_;
    qint64 firstMs_ = 0;
    qint64 lastMs_ = 0;
    qint64 viewFromMs_ = 0;
    qint64 viewToMs_ = 0;
    std::optional<double> dragStartX_;
    qint64 dragStartFromMs_ = 0;
    trend::SampleCursor crosshair_;
    std::unique_ptr<TrendPlot> plot_;

    QLabel* crosshairReadout_ = nullptr;
    QLabel* statsSpan_ = nullptr;
    std::array<QCheckBox*, trend::kSeriesCount> shown_{};
    std::array<QLabel*, trend::kSeriesCount> figures_{};
};
