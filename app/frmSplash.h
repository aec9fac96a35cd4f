#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "MsTimer.h"

class QGroupBox;
class QLabel;

// The borderless start-up window: its picture and copyright frame stay up for two seconds;
// the main window opens half a second before it goes.
class frmSplash : public QWidget {
    Q_OBJECT
public:
    using ShellOpen =
        std::function<void(const QString& file, const QString& directory, int showMode)>;

    // Ticks of the 100 ms timer at which the main window opens and the splash closes.
    static constexpr int kOpenMainTick = 15;
    static constexpr int kCloseTick = 20;
    static constexpr int kTickMs = 100;

    frmSplash(MsTimer* timer, std::function<void()> openMainWindow, ShellOpen shellOpen,
              QWidget* parent = nullptr);

    int tickCount() const { return tickCount_; }
    QColor linkColor() const;
    bool mainWindowOpened() const { return mainWindowOpened_; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void activate();
    void timerTick();
    void pictureClick();
    bool onPicture(const QMouseEvent* event) const;
    void linkClick();
    void openMainWindowOnce();
    void setLinkColor(const QColor& color);
    void setTimerEnabled(bool on);

    QPointer<MsTimer> timer_;
    std::function<void()> openMainWindow_;
    ShellOpen shellOpen_;
    QPixmap picture_;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* labURL = nullptr;
    int tickCount_ = 0;
    bool mainWindowOpened_ = false;
    bool shownOnce_ = false;
    bool linkPressed_ = false;
    bool picturePressed_ = false;
};
