#include "frmSplash.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "AppIcon.h"
#include "Branding.h"
#include "UiFont.h"
#include "Version.h"

namespace {

constexpr QSize kWindowSize(801, 712);
// One pixel wider than the window: its right edge lies just outside.
constexpr QRect kFrameRect(0, 642, 802, 67);
constexpr QRect kTitleRect(9, 18, 484, 19);
constexpr QRect kLinkRect(346, 36, 144, 12);
constexpr double kTextPointSize = 9;

// The shell's "show without activating": the page opens behind the splash, which keeps counting.
constexpr int kShowNoActivate = 4;

const QColor kLinkHoverColor(0, 0, 255);
const QColor kLinkRestColor(0, 0, 0);

bool isLeftButton(const QEvent* event) {
    return static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
}

}  // namespace

frmSplash::frmSplash(MsTimer* timer, std::function<void()> openMainWindow, ShellOpen shellOpen,
                     QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint),
      timer_(timer),
      openMainWindow_(std::move(openMainWindow)),
      shellOpen_(std::move(shellOpen)),
      picture_(AppIcon::splashPicture()) {
    setObjectName(QStringLiteral("frmSplash"));
    // A tool window would not keep the application alive; the splash counts as one of its
    // windows, so that it ends only when the last of them closes.
    setAttribute(Qt::WA_QuitOnClose, true);
    setWindowIcon(AppIcon::windowIcon());
    setFont(songFont(kTextPointSize));
    setFixedSize(kWindowSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    Frame1 = new QGroupBox(QStringLiteral("版权信息"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(kFrameRect);
    Frame1->setMouseTracking(true);
    Frame1->installEventFilter(this);

    Label1 = new QLabel(Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(kTitleRect);
    Label1->setFont(songFont(kTextPointSize));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    labURL = new QLabel(kHomePage, Frame1);
    labURL->setObjectName(QStringLiteral("labURL"));
    labURL->setGeometry(kLinkRect);
    labURL->setFont(songFont(kTextPointSize));
    labURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labURL->setCursor(Qt::PointingHandCursor);
    labURL->setMouseTracking(true);
    labURL->installEventFilter(this);

    if (timer_) {
        timer_->setEnabled(false);
        timer_->setInterval(kTickMs);
        connect(timer_, &MsTimer::tick, this, &frmSplash::timerTick);
    }

    load();
}

QColor frmSplash::linkColor() const {
    return labURL->palette().color(QPalette::WindowText);
}

void frmSplash::load() {
    Label1->setText(QStringLiteral("TM48 温度变送模块调试软件 Korvex V") +
                    QString::fromLatin1(kAppShortVersion));
}

bool frmSplash::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) activate();
    return QWidget::event(event);
}

void frmSplash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Not every desktop activates a borderless tool window when it appears, and the countdown
    // must start all the same.
    if (!shownOnce_) {
        shownOnce_ = true;
        activate();
    }
}

void frmSplash::activate() {
    // Brought back to the front after the main window opened, the splash stops counting and
    // stays until its picture is clicked.
    setTimerEnabled(!mainWindowOpened_);
}

void frmSplash::timerTick() {
    ++tickCount_;
    if (tickCount_ == kOpenMainTick) {
        openMainWindowOnce();
    } else if (tickCount_ == kCloseTick) {
        setTimerEnabled(false);
        tickCount_ = 0;
        close();
    }
}

void frmSplash::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

bool frmSplash::onPicture(const QMouseEvent* event) const {
    const QPoint at = event->position().toPoint();
    return event->button() == Qt::LeftButton && rect().contains(at) && !childAt(at);
}

void frmSplash::mousePressEvent(QMouseEvent* event) {
    // Presses on the frame and its labels come up here unhandled; they end here, and only a
    // click that both begins and ends on the picture closes the splash.
    event->accept();
    picturePressed_ = onPicture(event);
}

void frmSplash::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool click = picturePressed_ && onPicture(event);
    picturePressed_ = false;
    if (click) pictureClick();
}

void frmSplash::pictureClick() {
    setTimerEnabled(false);
    // An early click must not end the application before it has shown anything.
    openMainWindowOnce();
    close();
}

void frmSplash::openMainWindowOnce() {
    if (mainWindowOpened_) return;
    mainWindowOpened_ = true;
    if (openMainWindow_) openMainWindow_();
}

void frmSplash::linkClick() {
    if (shellOpen_) shellOpen_(labURL->text(), QString(), kShowNoActivate);
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event) {
    if (watched == labURL) {
        switch (event->type()) {
            // Handled here, so that the frame never sees the link's own moves.
            case QEvent::MouseMove:
                setLinkColor(kLinkHoverColor);
                return true;
            case QEvent::MouseButtonPress:
                linkPressed_ = isLeftButton(event);
                return true;
            case QEvent::MouseButtonRelease: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const bool click = linkPressed_ && isLeftButton(event) &&
                                   labURL->rect().contains(mouse->position().toPoint());
                linkPressed_ = false;
                if (click) linkClick();
                return true;
            }
            default:
                break;
        }
    } else if (watched == Frame1 && event->type() == QEvent::MouseMove) {
        setLinkColor(kLinkRestColor);
    }
    return QWidget::eventFilter(watched, event);
}

void frmSplash::setLinkColor(const QColor& color) {
    QPalette palette = labURL->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    labURL->setPalette(palette);
}

void frmSplash::setTimerEnabled(bool on) {
    if (timer_) timer_->setEnabled(on);
}
