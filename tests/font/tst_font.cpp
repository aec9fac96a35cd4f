// The windows' texts on a machine whose only face is a Latin one (this folder's fonts.conf):
// every character of every fixed text must be drawable by the font that shows it, which for
// the Chinese texts means the Song-style face the tool carries.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QToolTip>
#include <QtTest>

#include "AppRig.h"
#include "EmbeddedFont.h"
#include "UiFont.h"
#include "frmSplash.h"

namespace {

constexpr double kSplashPointSize = 9;

// A text as one widget shows it, with the font it is drawn in.
struct ShownText {
    QString where;
    QString text;
    QFont font;
};

QList<ShownText> textsOf(const QWidget* widget) {
    const QString where = widget->objectName().isEmpty()
                              ? QString::fromLatin1(widget->metaObject()->className())
                              : widget->objectName();
    QList<ShownText> texts;
    // As when it is shown: a menu made but never shown yet has not taken its class's font.
    widget->ensurePolished();
    const QFont font = widget->font();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        texts.append({where, label->text(), font});
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        texts.append({where, button->text(), font});
    if (const auto* box = qobject_cast<const QGroupBox*>(widget))
        texts.append({where, box->title(), font});
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        texts.append({where, edit->text(), font});
    if (const auto* pane = qobject_cast<const QPlainTextEdit*>(widget))
        texts.append({where, pane->toPlainText(), font});
    if (const auto* list = qobject_cast<const QComboBox*>(widget))
        for (int i = 0; i < list->count(); ++i) texts.append({where, list->itemText(i), font});
    // A menu bar's and a menu's entries are actions, drawn in the bar's or the menu's font.
    if (qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QMenu*>(widget))
        for (const QAction* action : widget->actions())
            if (!action->isSeparator()) texts.append({where, action->text(), font});
    // Tips are drawn in the tip font, whatever the widget's own.
    if (!widget->toolTip().isEmpty())
        texts.append({where + QStringLiteral(" tip"), widget->toolTip(), QToolTip::font()});
    return texts;
}

QList<ShownText> textsOfTree(const QWidget* top) {
    QList<ShownText> texts = textsOf(top);
    for (const QWidget* child : top->findChildren<QWidget*>()) texts.append(textsOf(child));
    return texts;
}

// The characters of TEXT that FONT cannot draw, fallbacks included. Title bars are left out:
// the desktop draws them with its own fonts.
QString undrawable(const QString& text, const QFont& font) {
    const QFontMetrics metrics(font);
    QString missing;
    for (const char32_t ucs4 : text.toUcs4())
        if (!QChar::isSpace(ucs4) && !metrics.inFontUcs4(ucs4))
            missing += QString::fromUcs4(&ucs4, 1);
    return missing;
}

// The characters of TEXT that the font's own face, without any fallback, cannot draw.
QString notInFace(const QString& text, const QFont& font) {
    const QRawFont face = QRawFont::fromFont(font);
    QString missing;
    for (const char32_t ucs4 : text.toUcs4())
        if (!QChar::isSpace(ucs4) && !face.supportsCharacter(ucs4))
            missing += QString::fromUcs4(&ucs4, 1);
    return missing;
}

bool hasChinese(const QString& text) {
    const QList<uint> chars = text.toUcs4();
    return std::any_of(chars.begin(), chars.end(),
                       [](uint c) { return QChar::script(c) == QChar::Script_Han; });
}

// Every character the build found in the interface's texts.
QString collectedCharacters() {
    QFile file(QStringLiteral(TM48_UI_CHARS_FILE));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString chars;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("U+")) continue;
        const char32_t ucs4 = line.mid(2, line.indexOf('\t') - 2).toUInt(nullptr, 16);
        chars += QString::fromUcs4(&ucs4, 1);
    }
    return chars;
}

void verifyDrawable(const QList<ShownText>& texts) {
    QVERIFY(!texts.isEmpty());
    for (const ShownText& shown : texts) {
        QVERIFY2(undrawable(shown.text, shown.font).isEmpty(),
                 qPrintable(shown.where + QStringLiteral(": ") + shown.text + " lacks " +
                            undrawable(shown.text, shown.font)));
        // The Song-style texts come from the chosen face itself, not from a fallback.
        if (shown.font.family() == songFont(1).family())
            QVERIFY2(notInFace(shown.text, shown.font).isEmpty(),
                     qPrintable(shown.where + QStringLiteral(": ") + shown.text + " lacks " +
                                notInFace(shown.text, shown.font)));
    }
}

}  // namespace

class FontTest : public QObject {
    Q_OBJECT

private slots:
    void noChineseFaceIsInstalled();
    void windowsChooseTheEmbeddedFace_data();
    void windowsChooseTheEmbeddedFace();
    void everyCollectedCharacterIsInTheFace();
    void mainWindowTextsAreDrawable();
    void splashTextsAreDrawable();
    void messageBoxTextsAreDrawable();
};

// Without this the test would pass on any machine with a Chinese face and prove nothing.
void FontTest::noChineseFaceIsInstalled() {
    QCOMPARE(qgetenv("FONTCONFIG_FILE"), QByteArray(TM48_FONTS_CONF));
    const QStringList families = QFontDatabase::families();
    QVERIFY2(!families.isEmpty(), "no Latin face either");
    for (const QString& family : families)
        QVERIFY2(!QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese),
                 qPrintable(family));
    QVERIFY(!families.contains(QStringLiteral("AR PL UMing CN")));
    QVERIFY(!families.contains(QStringLiteral("宋体")));
}

void FontTest::windowsChooseTheEmbeddedFace_data() {
    QTest::addColumn<double>("pointSize");
    QTest::addColumn<bool>("bold");
    QTest::newRow("splash 9") << 9.0 << false;
    QTest::newRow("panel 10.5") << 10.5 << false;
    QTest::newRow("window 14.25") << 14.25 << false;
    QTest::newRow("title 27.75 bold") << 27.75 << true;
}

void FontTest::windowsChooseTheEmbeddedFace() {
    QFETCH(double, pointSize);
    QFETCH(bool, bold);
    const QString embedded = embeddedSongFamily();
    QVERIFY(!embedded.isEmpty());
    // Its own name, so that it never takes the place of an installed face.
    QVERIFY(!embedded.contains(QStringLiteral("AR PL")));
    const QFont font = songFont(pointSize, bold);
    QCOMPARE(font.family(), embedded);
    QCOMPARE(QFontInfo(font).family(), embedded);
    QCOMPARE(QRawFont::fromFont(font).familyName(), embedded);
    QCOMPARE(font.pointSizeF(), pointSize);
    QCOMPARE(font.bold(), bold);
}

void FontTest::everyCollectedCharacterIsInTheFace() {
    const QString chars = collectedCharacters();
    QVERIFY(hasChinese(chars));
    for (char32_t c = 0x20; c < 0x7F; ++c) QVERIFY(chars.contains(QChar(c)));
    QCOMPARE(notInFace(chars, songFont(kSplashPointSize)), QString());
}

void FontTest::mainWindowTextsAreDrawable() {
    QTemporaryDir settings;
    AppRig::useSettingsFolder(settings.path());
    AppRig rig;
    rig.serial.openable = {1};
    frmMain& window = rig.load();
    const QList<ShownText> texts = textsOfTree(&window);
    QVERIFY(std::any_of(texts.begin(), texts.end(),
                        [](const ShownText& t) { return hasChinese(t.text); }));
    verifyDrawable(texts);
    // The window's own Chinese texts, its menus included, are in the Song-style face: none
    // waits for a fallback face to be found and loaded (tips are drawn in the tip font).
    QVERIFY(std::any_of(texts.begin(), texts.end(), [](const ShownText& t) {
        return t.where == QStringLiteral("menuFile") && t.text.contains(QStringLiteral("退出"));
    }));
    for (const ShownText& shown : texts)
        if (hasChinese(shown.text) && !shown.where.endsWith(QStringLiteral(" tip")))
            QVERIFY2(shown.font.family() == songFont(1).family(),
                     qPrintable(shown.where + QStringLiteral(": ") + shown.text + " in " +
                                shown.font.family()));
}

void FontTest::splashTextsAreDrawable() {
    frmSplash splash(
        nullptr, [] {}, [](const QString&, const QString&, int) {});
    const QList<ShownText> texts = textsOfTree(&splash);
    QVERIFY(std::any_of(texts.begin(), texts.end(),
                        [](const ShownText& t) { return hasChinese(t.text); }));
    verifyDrawable(texts);
}

void FontTest::messageBoxTextsAreDrawable() {
    QTemporaryDir settings;
    AppRig::useSettingsFolder(settings.path());
    AppRig rig;
    rig.load();             // no port at all: a box says so
    rig.click("Command8");  // port closed: a box says so
    QVERIFY(rig.boxes.shown.size() >= 2);
    // Every other box text is a literal too: all collected characters go into one more box.
    rig.boxes.shown.append({collectedCharacters(), QStringLiteral("TM48调试软件"), {}});
    for (const RecordingMessageBoxes::Shown& shown : rig.boxes.shown) {
        QMessageBox box(QMessageBox::Information, shown.title, shown.text, QMessageBox::Ok);
        verifyDrawable(textsOfTree(&box));
    }
}

int main(int argc, char* argv[]) {
    // Before the application starts fontconfig.
    qputenv("FONTCONFIG_FILE", TM48_FONTS_CONF);
    QApplication app(argc, argv);
    FontTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_font.moc"
