// The window on Windows' own serial layer: tm48tool's main window, on the real serial library
// (Win32 comm API), opens a COM port that the Windows test stage maps to the virtual module
// (started there with --hold --ch1 25.3 --ch2 -3.7, station 1, 19200 8N1), reads both
// temperatures and both offsets, and sets the CH1 offset, with every frame checked in the
// monitor. Runs under Wine; TM48_TEST_COM names the port number (1 unless set).
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <memory>

#include "AppSettings.h"
#include "ProductionServices.h"
#include "RecordingMessageBoxes.h"
#include "cComm.h"
#include "frmMain.h"

namespace {

const QString kSent = QStringLiteral("发送: \n");
const QString kReceived = QStringLiteral("接收: \n");
// A round trip takes about half a second; the rest is headroom for Wine on a loaded machine.
constexpr int kReplyWaitMs = 10000;

QString exchangeLines(const char* request, const char* reply) {
    return QStringLiteral(" ") + kSent + QLatin1String(request) + QLatin1Char('\n') + kReceived +
           QLatin1String(reply) + QLatin1Char('\n');
}

int comNumber() {
    bool ok = false;
    const int number = qEnvironmentVariableIntValue("TM48_TEST_COM", &ok);
    return ok ? number : 1;
}

}  // namespace

class tst_WindowOnCom : public QObject {
    Q_OBJECT
    RecordingMessageBoxes boxes_;
    std::unique_ptr<ProductionServices> production_;
    std::unique_ptr<frmMain> window_;

    template <typename T>
    T* find(const char* name) const {
        return window_->findChild<T*>(QString::fromLatin1(name));
    }
    QString text(const char* name) const { return find<QLineEdit>(name)->text(); }
    QString monitor() const { return window_->ui().txtMonitor->toPlainText(); }

    // Clears the monitor, clicks the button and waits until the reply is logged.
    bool request(const char* button) {
        find<QPushButton>("Command23")->click();
        find<QPushButton>(button)->click();
        return QTest::qWaitFor([&] { return monitor().contains(kReceived); }, kReplyWaitMs);
    }
    QString trace() const {
        QString text = QStringLiteral("\n--- monitor:\n") + monitor();
        for (const auto& box : boxes_.shown) text += QStringLiteral("\n--- box: ") + box.text;
        return text;
    }

private slots:
    void initTestCase() {
        const AppSettings settings(QStringLiteral("tm48wine"));
        settings.store()->clear();
        production_ = std::make_unique<ProductionServices>(settings, boxes_);
        window_ = std::make_unique<frmMain>(production_->services());
        window_->show();
        QCoreApplication::processEvents();

        const QString port = QStringLiteral("COM%1").arg(comNumber());
        auto* ports = find<QComboBox>("ComboPort");
        QVERIFY2(ports->findText(port) >= 0, qPrintable(port + QStringLiteral(" is not listed")));
        ports->setCurrentIndex(ports->findText(port));
        auto* rates = find<QComboBox>("Combt");
        rates->setCurrentIndex(rates->findText(QStringLiteral("19200")));
        find<QPushButton>("cmdOpenPort")->click();
        QVERIFY2(window_->comm()->PortOpen(), qPrintable(trace()));
        find<QLineEdit>("Slaveaddr")->setText(QStringLiteral("1"));
    }
    void cleanupTestCase() {
        window_.reset();
        production_.reset();
    }

    void readsBothTemperatures() {
        QVERIFY2(request("Command12"), qPrintable(trace()));
        QCOMPARE(monitor(), exchangeLines("01 03 00 28 00 02 44 03", "01 03 04 00 FD FF DB 6A 68"));
        QCOMPARE(text("CH1"), QStringLiteral("25.3"));
        QCOMPARE(text("CH2"), QStringLiteral("-3.7"));
    }

    void setsAndReadsBackTheCh1Offset() {
        find<QLineEdit>("just1")->setText(QStringLiteral("-0.5"));
        QVERIFY2(request("Command3"), qPrintable(trace()));
        QCOMPARE(monitor(), exchangeLines("01 06 01 F4 FF FB C9 B7", "01 06 01 F4 FF FB C9 B7"));

        find<QLineEdit>("just1")->setText(QStringLiteral("?"));
        find<QLineEdit>("just2")->setText(QStringLiteral("?"));
        QVERIFY2(request("Command22"), qPrintable(trace()));
        QCOMPARE(text("just1"), QStringLiteral("-0.5"));
        QCOMPARE(text("just2"), QStringLiteral("0"));

        // Back to no offset, for the checks that follow on the same module.
        find<QLineEdit>("just1")->setText(QStringLiteral("0"));
        QVERIFY2(request("Command3"), qPrintable(trace()));
        QCOMPARE(monitor(), exchangeLines("01 06 01 F4 00 00 C9 C4", "01 06 01 F4 00 00 C9 C4"));
        QVERIFY2(boxes_.shown.isEmpty(), qPrintable(trace()));
    }
};

QTEST_MAIN(tst_WindowOnCom)
#include "tst_WindowOnCom.moc"
