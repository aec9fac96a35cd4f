// tm48ctl's standard streams: text to a console, UTF-8 bytes to a file or pipe, whatever the
// pieces QTextStream hands over.
#include <QTest>
#include <QTextStream>
#include <cstdio>

#include "ConsoleDevice.h"
#include "TestRegistry.h"

namespace {

void addTexts() {
    QTest::addColumn<QString>("text");
    QTest::newRow("degrees") << QString::fromUtf8("ch1 25.3 °C\n");
    QTest::newRow("Chinese path") << QString::fromUtf8("已保存到 C:\\温度记录\\通道.csv\n");
    QTest::newRow("outside the BMP") << QString::fromUtf8("𝄞 ok\n");
}

}  // namespace

class tst_ConsoleDevice : public QObject {
    Q_OBJECT

private slots:
    // Each piece of the text's UTF-8 bytes split at every byte: the console gets the same text,
    // never half a character.
    void consoleGetsWholeCharactersAtEverySplit() {
        QFETCH(QString, text);
        const QByteArray bytes = text.toUtf8();
        for (qsizetype split = 0; split <= bytes.size(); ++split) {
            QString drawn;
            ConsoleDevice device(stdout, [&drawn](QStringView piece) {
                drawn += piece;
                return true;
            });
            QCOMPARE(device.write(bytes.left(split)), split);
            QCOMPARE(device.write(bytes.mid(split)), bytes.size() - split);
            QCOMPARE(drawn, text);  // no U+FFFD for a half character either
        }
    }
    void consoleGetsWholeCharactersAtEverySplit_data() { addTexts(); }

    // Redirected: the stream receives the UTF-8 bytes unchanged.
    void redirectedStreamGetsUtf8Bytes() {
        QFETCH(QString, text);
        std::FILE* file = std::tmpfile();
        QVERIFY(file);
        {
            ConsoleDevice device(file, {});
            QVERIFY(!device.writesToConsole());
            QTextStream stream(&device);
            stream << text;
        }
        std::rewind(file);
        char buffer[256] = {};
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        std::fclose(file);
        QCOMPARE(QByteArray(buffer, qsizetype(got)), text.toUtf8());
    }
    void redirectedStreamGetsUtf8Bytes_data() { addTexts(); }

    // A console that refuses to draw is a failed write, which QTextStream reports.
    void refusedConsoleFailsTheWrite() {
        ConsoleDevice device(stdout, [](QStringView) { return false; });
        QTextStream stream(&device);
        stream << "ch1\n";
        stream.flush();
        QCOMPARE(stream.status(), QTextStream::WriteFailed);
    }
};
static TestRegistration<tst_ConsoleDevice> registration;

#include "tst_ConsoleDevice.moc"
