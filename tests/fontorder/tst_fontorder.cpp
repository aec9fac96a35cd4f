// With "宋体"/SimSun installed, the windows ask for it and get it; the built-in face stays
// unloaded.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QtTest>

#include "UiFont.h"

class FontOrderTest : public QObject {
    Q_OBJECT

private slots:
    void installedSimSunWins();
};

void FontOrderTest::installedSimSunWins() {
    QCOMPARE(qgetenv("FONTCONFIG_FILE"), QByteArray(TM48_FONTS_CONF));
    const QString simSun = QStringLiteral("SimSun");
    QVERIFY(QFontDatabase::families().contains(simSun));
    const QFont font = songFont(14.25);
    QCOMPARE(font.family(), simSun);
    QCOMPARE(QFontInfo(font).family(), simSun);
    // The built-in face ("TM48 Song") was never registered.
    for (const QString& family : QFontDatabase::families())
        QVERIFY2(!family.startsWith(QStringLiteral("TM48")), qPrintable(family));
}

int main(int argc, char* argv[]) {
    // Before the application starts fontconfig.
    qputenv("FONTCONFIG_FILE", TM48_FONTS_CONF);
    QApplication app(argc, argv);
    FontOrderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fontorder.moc"
