#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QRawFont>
#include <QScreen>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "AppIcon.h"
#include "Branding.h"
#include "ModOpenFile.h"
#include "Module1.h"
#include "UiFont.h"
#include "VirtualTime.h"
#include "frmSplash.h"

namespace {

constexpr int kTickMs = 100;

struct ShellCall {
    QString file;
    QString directory;
    int showMode;
};

// Points in the splash's own coordinates: the picture, the middle of the link, the frame's
// bare surface to the right of the labels, and the product line.
constexpr QPoint kOnPicture(400, 300);
constexpr QPoint kOnLink(418, 684);
constexpr QPoint kOnFrame(650, 700);
constexpr QPoint kOnTitle(100, 669);
// Outside every window, so that the next move always counts as a move.
constexpr QPoint kFarAway(-5000, -5000);
// How far the splash picture may stray from the one drawn in code: a pixel is off when one of
// its channels differs by more than kPixelTolerance. Qt SVG draws text from outlines, so the
// letters' edges differ a little and the bold Chinese title lacks the face's synthetic bold
// (together a mean of 1.7 and 1.6 % of the pixels); a missing or moved part costs far more.
constexpr int kPixelTolerance = 24;
constexpr double kMeanTolerance = 2.5;
constexpr double kShareOffTolerance = 0.025;

}  // namespace

// Takes the desktop's open requests in place of a browser or file manager.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

class SplashTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void countdown_data();
    void countdown();
    void pictureClick_data();
    void pictureClick();
    void onlyACompletedClickOnThePictureCloses_data();
    void onlyACompletedClickOnThePictureCloses();
    void clicksOnFrameAndLabelsKeepTheSplash_data();
    void clicksOnFrameAndLabelsKeepTheSplash();
    void firstShowStartsTheCountdown();
    void activation_data();
    void activation();
    void activatingAfterTheMainWindowOpenedStopsTheCountdown();
    void linkColour_data();
    void linkColour();
    void linkClickHandsTheAddressToTheShell();
    void shellOpenFileHandsItToTheDesktop_data();
    void shellOpenFileHandsItToTheDesktop();
    void layout();
    void pictures();
    void pictureLooksAsItDidWhenDrawnInCode();
    void songFontCanWriteChinese();

private:
    void startSplash();
    void advanceTicks(int ticks) { time_.advance(std::int64_t(ticks) * kTickMs); }
    // Lets the deferred deletion of a closed splash happen.
    static void flushDeletes() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <typename T>
    T* child(const char* name) const {
        return splash_->findChild<T*>(QString::fromLatin1(name));
    }

    VirtualTime time_;
    std::unique_ptr<ManualTimer> timer_;
    QPointer<frmSplash> splash_;
    std::unique_ptr<QWidget> mainStandIn_;
    int mainOpens_ = 0;
    bool splashVisibleWhenMainOpened_ = false;
    QList<ShellCall> shellCalls_;
};

void SplashTest::init() {
    QCursor::setPos(kFarAway);
    timer_ = std::make_unique<ManualTimer>(&time_);
    mainOpens_ = 0;
    splashVisibleWhenMainOpened_ = false;
    shellCalls_.clear();
    startSplash();
}

void SplashTest::cleanup() {
    delete splash_;
    flushDeletes();
    mainStandIn_.reset();
    timer_.reset();
}

void SplashTest::startSplash() {
    splash_ = Module1::Main(
        timer_.get(),
        [this] {
            ++mainOpens_;
            splashVisibleWhenMainOpened_ = splash_ && splash_->isVisible();
            // Stands in for the main window: shown and made active as the real one is.
            mainStandIn_ = std::make_unique<QWidget>();
            mainStandIn_->setGeometry(100, 100, 300, 200);
            mainStandIn_->show();
            mainStandIn_->activateWindow();
        },
        [this](const QString& file, const QString& directory, int showMode) {
            shellCalls_.append({file, directory, showMode});
        });
    QVERIFY(splash_);
}

void SplashTest::countdown_data() {
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("mainOpens");
    QTest::addColumn<bool>("splashOpen");

    QTest::newRow("no tick") << 0 << 0 << true;
    QTest::newRow("tick 14") << 14 << 0 << true;
    QTest::newRow("tick 15 opens the main window") << 15 << 1 << true;
    QTest::newRow("tick 19") << 19 << 1 << true;
    QTest::newRow("tick 20 closes the splash") << 20 << 1 << false;
    QTest::newRow("long after") << 60 << 1 << false;
}

void SplashTest::countdown() {
    QFETCH(int, ticks);
    QFETCH(int, mainOpens);
    QFETCH(bool, splashOpen);

    advanceTicks(ticks);

    QCOMPARE(mainOpens_, mainOpens);
    QCOMPARE(splash_->mainWindowOpened(), mainOpens > 0);
    if (mainOpens > 0) QVERIFY(splashVisibleWhenMainOpened_);
    QCOMPARE(splash_->isVisible(), splashOpen);
    QCOMPARE(timer_->isEnabled(), splashOpen);
    // The counter starts again from 0 when the splash closes.
    QCOMPARE(splash_->tickCount(), splashOpen ? ticks : 0);
    flushDeletes();
    QCOMPARE(splash_.isNull(), !splashOpen);
}

void SplashTest::pictureClick_data() {
    QTest::addColumn<int>("clickAtTick");

    QTest::newRow("at once") << 0;
    QTest::newRow("tick 14") << 14;
    QTest::newRow("tick 15") << 15;
    QTest::newRow("tick 19") << 19;
}

void SplashTest::pictureClick() {
    QFETCH(int, clickAtTick);

    advanceTicks(clickAtTick);
    QTest::mouseClick(splash_, Qt::LeftButton, {}, kOnPicture);

    // Early or late, the main window is there exactly once, and it opened before the splash
    // went, so the application never runs out of windows.
    QCOMPARE(mainOpens_, 1);
    QVERIFY(splashVisibleWhenMainOpened_);
    QVERIFY(splash_->mainWindowOpened());
    QVERIFY(!timer_->isEnabled());
    QVERIFY(!splash_->isVisible());
    flushDeletes();
    QVERIFY(splash_.isNull());

    advanceTicks(60);
    QCOMPARE(mainOpens_, 1);
}

void SplashTest::clicksOnFrameAndLabelsKeepTheSplash_data() {
    QTest::addColumn<QString>("target");

    QTest::newRow("frame") << QStringLiteral("Frame1");
    QTest::newRow("product line") << QStringLiteral("Label1");
    QTest::newRow("link") << QStringLiteral("labURL");
}

void SplashTest::onlyACompletedClickOnThePictureCloses_data() {
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<QPoint>("releaseAt");  // kFarAway: no release yet

    QTest::newRow("press alone") << kOnPicture << kFarAway;
    QTest::newRow("dragged off onto the frame") << kOnPicture << kOnFrame;
    QTest::newRow("dragged off onto the product line") << kOnPicture << kOnTitle;
    QTest::newRow("dragged out of the window") << kOnPicture << QPoint(900, 300);
    QTest::newRow("pressed on the frame, released on the picture") << kOnFrame << kOnPicture;
}

void SplashTest::onlyACompletedClickOnThePictureCloses() {
    QFETCH(QPoint, pressAt);
    QFETCH(QPoint, releaseAt);

    advanceTicks(5);
    QTest::mousePress(splash_, Qt::LeftButton, {}, pressAt);
    if (releaseAt != kFarAway) QTest::mouseRelease(splash_, Qt::LeftButton, {}, releaseAt);

    QVERIFY(splash_->isVisible());
    QVERIFY(timer_->isEnabled());
    QCOMPARE(mainOpens_, 0);
    if (releaseAt == kFarAway) {
        // Released where it was pressed, it is a click after all.
        QTest::mouseRelease(splash_, Qt::LeftButton, {}, pressAt);
        QVERIFY(!splash_->isVisible());
        QCOMPARE(mainOpens_, 1);
        return;
    }
    // The countdown goes on as if nothing had happened.
    advanceTicks(15);
    QCOMPARE(mainOpens_, 1);
    QVERIFY(!splash_->isVisible());
}

// On a desktop, a click on a window that is not active activates it first; the tests' platform
// does not, so the test does what the desktop would.
void SplashTest::clicksOnFrameAndLabelsKeepTheSplash() {
    QFETCH(QString, target);

    advanceTicks(16);
    QCOMPARE(mainOpens_, 1);
    QCoreApplication::processEvents();
    QVERIFY(!splash_->isActiveWindow());
    auto* widget = splash_->findChild<QWidget*>(target);
    QVERIFY(widget);
    splash_->activateWindow();
    QCoreApplication::processEvents();
    QVERIFY(splash_->isActiveWindow());
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2));

    // Brought to the front after the main window opened, the splash stops counting and stays
    // until its picture is clicked.
    QVERIFY(splash_->isVisible());
    QVERIFY(!timer_->isEnabled());
    advanceTicks(60);
    QVERIFY(splash_->isVisible());
    QCOMPARE(splash_->tickCount(), 16);
    QTest::mouseClick(splash_, Qt::LeftButton, {}, kOnPicture);
    QVERIFY(!splash_->isVisible());
    QCOMPARE(mainOpens_, 1);
}

void SplashTest::firstShowStartsTheCountdown() {
    // Without any event loop turn, and so without any activation from the desktop.
    QVERIFY(!splash_->mainWindowOpened());
    QVERIFY(timer_->isEnabled());
    QCOMPARE(timer_->interval(), kTickMs);
    QCOMPARE(timer_->enableCount(), 1);
}

void SplashTest::activation_data() {
    QTest::addColumn<bool>("mainWindowOpened");
    QTest::addColumn<bool>("timerBefore");
    QTest::addColumn<bool>("timerAfter");

    QTest::newRow("before the main window, stopped") << false << false << true;
    QTest::newRow("before the main window, running") << false << true << true;
    QTest::newRow("after the main window, running") << true << true << false;
    QTest::newRow("after the main window, stopped") << true << false << false;
}

void SplashTest::activation() {
    QFETCH(bool, mainWindowOpened);
    QFETCH(bool, timerBefore);
    QFETCH(bool, timerAfter);

    if (mainWindowOpened) advanceTicks(frmSplash::kOpenMainTick);
    QCOMPARE(splash_->mainWindowOpened(), mainWindowOpened);
    const int ticksBefore = splash_->tickCount();
    timer_->setEnabled(timerBefore);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(splash_, &activate);

    QCOMPARE(timer_->isEnabled(), timerAfter);
    QCOMPARE(splash_->tickCount(), ticksBefore);
}

void SplashTest::activatingAfterTheMainWindowOpenedStopsTheCountdown() {
    advanceTicks(16);
    QCOMPARE(mainOpens_, 1);
    QCoreApplication::processEvents();
    QVERIFY(!splash_->isActiveWindow());

    splash_->activateWindow();
    QCoreApplication::processEvents();
    QVERIFY(splash_->isActiveWindow());
    QVERIFY(!timer_->isEnabled());

    // Stopped for good: the counter keeps its value and the splash stays until its picture
    // is clicked.
    advanceTicks(60);
    QVERIFY(splash_->isVisible());
    QCOMPARE(splash_->tickCount(), 16);
    QTest::mouseClick(splash_, Qt::LeftButton, {}, kOnPicture);
    QVERIFY(!splash_->isVisible());
    QCOMPARE(mainOpens_, 1);
}

void SplashTest::linkColour_data() {
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<QColor>("colour");

    const QColor blue(0, 0, 255);
    const QColor black(0, 0, 0);
    QTest::newRow("onto the link") << QList<QPoint>{kOnLink} << blue;
    QTest::newRow("link, then frame") << QList<QPoint>{kOnLink, kOnFrame} << black;
    QTest::newRow("frame, then link") << QList<QPoint>{kOnFrame, kOnLink} << blue;
    // Only the frame's own surface turns the link back.
    QTest::newRow("link, then product line") << QList<QPoint>{kOnLink, kOnTitle} << blue;
    QTest::newRow("link, then picture") << QList<QPoint>{kOnLink, kOnPicture} << blue;
}

void SplashTest::linkColour() {
    QFETCH(QList<QPoint>, moves);
    QFETCH(QColor, colour);

    QVERIFY(QTest::qWaitForWindowExposed(splash_));
    for (const QPoint& point : moves) QTest::mouseMove(splash_, point);

    QCOMPARE(splash_->linkColor(), colour);
}

void SplashTest::linkClickHandsTheAddressToTheShell() {
    advanceTicks(5);
    QTest::mouseClick(child<QLabel>("labURL"), Qt::LeftButton);

    QCOMPARE(shellCalls_.size(), 1);
    QCOMPARE(shellCalls_[0].file, kHomePage);
    QCOMPARE(shellCalls_[0].directory, QString());
    QCOMPARE(shellCalls_[0].showMode, 4);

    // The splash stays and keeps counting.
    QVERIFY(splash_->isVisible());
    advanceTicks(10);
    QCOMPARE(mainOpens_, 1);
}

void SplashTest::shellOpenFileHandsItToTheDesktop_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QUrl>("url");

    // A folder that is absolute on every system ("/opt/tm48" is not on Windows: it has no drive).
    const QString folder = QDir::temp().absoluteFilePath(QStringLiteral("tm48"));
    const QString path = folder + QStringLiteral("/notes.txt");
    const QUrl notes = QUrl::fromLocalFile(path);
    QTest::newRow("home page") << kHomePage << QString() << QUrl(kHomePage);
    QTest::newRow("file in a directory") << QStringLiteral("notes.txt") << folder << notes;
    QTest::newRow("absolute file") << path << QString() << notes;
}

void SplashTest::shellOpenFileHandsItToTheDesktop() {
    QFETCH(QString, file);
    QFETCH(QString, directory);
    QFETCH(QUrl, url);

    const QStringList schemes = {QStringLiteral("http"), QStringLiteral("file")};
    UrlRecorder recorder;
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    ModOpenFile::ShellOpenFile(file, directory, 4);
    for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);

    QCOMPARE(recorder.urls, QList<QUrl>{url});
}

void SplashTest::layout() {
    QCOMPARE(splash_->size(), QSize(801, 712));
    QVERIFY(splash_->windowFlags().testFlag(Qt::FramelessWindowHint));
    // A tool window has no task-bar entry.
    QCOMPARE(splash_->windowType(), Qt::Tool);
    const QRect screen = splash_->screen()->geometry();
    QVERIFY((splash_->geometry().center() - screen.center()).manhattanLength() <= 1);

    auto* frame = child<QGroupBox>("Frame1");
    QVERIFY(frame);
    QCOMPARE(frame->title(), QStringLiteral("版权信息"));
    QCOMPARE(frame->geometry(), QRect(0, 642, 802, 67));

    auto* title = child<QLabel>("Label1");
    QVERIFY(title);
    QCOMPARE(title->parentWidget(), frame);
    QCOMPARE(title->text(), QStringLiteral("TM48 温度变送模块调试软件 Korvex V1.0"));
    QCOMPARE(title->geometry(), QRect(9, 18, 484, 19));

    auto* link = child<QLabel>("labURL");
    QVERIFY(link);
    QCOMPARE(link->parentWidget(), frame);
    QCOMPARE(link->text(), kHomePage);
    QCOMPARE(link->geometry(), QRect(346, 36, 144, 12));
    QVERIFY(link->alignment().testFlag(Qt::AlignRight));

    for (const QLabel* label : {title, link}) {
        QCOMPARE(label->font().family(), songFont(9).family());
        QCOMPARE(label->font().pointSizeF(), 9.0);
    }
}

void SplashTest::pictures() {
    const QImage picture = AppIcon::splashPicture().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(picture.size(), QSize(800, 641));

    // Drawn at the top-left corner at its own size.
    const QImage shown =
        splash_->grab(QRect(0, 0, 800, 641)).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown, picture);

    const QIcon icon = AppIcon::windowIcon();
    QVERIFY(icon.availableSizes().contains(QSize(24, 24)));
    const QImage small = icon.pixmap(24, 24).toImage();
    // The tile fills the middle and leaves the corners clear.
    QCOMPARE(qAlpha(small.pixel(12, 12)), 255);
    QCOMPARE(qAlpha(small.pixel(0, 0)), 0);
}

void SplashTest::pictureLooksAsItDidWhenDrawnInCode() {
    // The picture in the test's folder was drawn with Linux's faces.
    if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
        QSKIP("The picture's Latin face, DejaVu Sans, is not installed");
    const QImage picture = AppIcon::splashPicture().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage before = QImage(QStringLiteral(":/fixtures/splash-drawn-in-code.png"))
                              .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(before.size(), picture.size());
    qint64 totalDifference = 0;
    int pixelsOff = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb a = picture.pixel(x, y);
            const QRgb b = before.pixel(x, y);
            const int difference =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
            totalDifference += difference;
            if (difference > kPixelTolerance) ++pixelsOff;
        }
    }
    const int pixels = picture.width() * picture.height();
    const double meanDifference = double(totalDifference) / pixels;
    const double shareOff = double(pixelsOff) / pixels;
    QVERIFY2(meanDifference < kMeanTolerance, qPrintable(QString::number(meanDifference)));
    QVERIFY2(shareOff < kShareOffTolerance, qPrintable(QString::number(shareOff)));
}

void SplashTest::songFontCanWriteChinese() {
    const QFont font = songFont(9, true);
    // The chosen face itself, with no fallback, draws the splash's Chinese. The built-in face
    // holds too few characters to count as a Chinese face for the font database, so its
    // glyphs are asked for one by one.
    const QRawFont face = QRawFont::fromFont(font);
    QVERIFY(face.isValid());
    for (const char32_t c : QStringLiteral("版权信息温度变送模块调试软件").toUcs4())
        QVERIFY2(face.supportsCharacter(c), qPrintable(QString::fromUcs4(&c, 1)));
    QVERIFY(font.bold());
    QCOMPARE(font.pointSizeF(), 9.0);
}

QTEST_MAIN(SplashTest)
#include "tst_splash.moc"
