// 工具 → 总线清单… across rates, on the fake serial library: the window reopens its port at each
// rate with the panel's stop bits and parity, lists a module where its rate is, and puts the
// port back at its own rate when the list ends or is stopped; 关闭 ends the list instead.
#include <QComboBox>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "AppRig.h"
#include "Global.h"
#include "ItemTable.h"
#include "RegisterModule.h"
#include "RtuFrame.h"
#include "TestRegistry.h"
#include "cComm.h"

namespace {

constexpr int kComPort = 1;
constexpr int kPanelRatePosition = 5;  // 9600
constexpr int kPanelRate = 9600;
constexpr int kStopPosition = 1;    // 2
constexpr int kParityPosition = 2;  // EVEN

// COM1 open at 9600 with two stop bits and even parity, and a module at station 2 that answers
// only while the port runs at its rate.
struct LineRig : AppRig {
    RegisterModule module;
    int moduleStation = 2;
    long moduleRate = 19200;

    LineRig() {
        const auto reg = [](const char* name) { return device::item(name).reg; };
        module.regs = {{reg("sensor"), 0},  {reg("offset1"), 0}, {reg("offset2"), 0},
                       {reg("baud"), 6},    {reg("stop"), 2},    {reg("parity"), 2},
                       {reg("station"), 2}, {reg("id"), 4660}};
        serial.openable = {kComPort};
        load();
        window->ui().Combt->setCurrentIndex(kPanelRatePosition);
        window->ui().StopBit->setCurrentIndex(kStopPosition);
        window->ui().Parity->setCurrentIndex(kParityPosition);
        openPort(kComPort);
        serial.onWrite = [this](int port, const Bytes& frame) {
            if (frame[codec::RtuFrame::kStationPos] == moduleStation &&
                serial.sio_getbaud(port) == moduleRate)
                serial.queueRead(port, module.answer(frame));
        };
        serial.clearCalls();
    }
    QDialog* dialog() const { return window->findChild<QDialog*>("busInventoryDialog"); }
    template <typename T>
    T* inDialog(const char* name) const {
        return dialog()->findChild<T*>(QString::fromLatin1(name));
    }
    // Opens the dialog over stations first..last, at the port's rate or at all rates.
    void openDialog(int first, int last, bool allRates) {
        window->menu().actionInventory->trigger();
        inDialog<QSpinBox>("inventoryFirst")->setValue(first);
        inDialog<QSpinBox>("inventoryLast")->setValue(last);
        auto* rates = inDialog<QComboBox>("inventoryRates");
        rates->setCurrentIndex(rates->findData(allRates));
    }
    bool running() const { return !inDialog<QPushButton>("inventoryStart")->isEnabled(); }
    // Lets the line run until the list is done: each request, its answer or its wait.
    bool runLine() {
        for (int i = 0; i < 400 && running(); ++i) time.advance(250);
        return !running();
    }
    // The rates the port was set to, in order, and the line formats it was set with.
    QList<int> ratesSet() const {
        QList<int> rates;
        for (const QString& call : serial.callsOf(QStringLiteral("sio_ioctl")))
            rates << Global::RateOfCode(call.section('(', 1).section(',', 1, 1).toInt());
        return rates;
    }
    QSet<QString> formatsSet() const {
        QSet<QString> modes;
        for (const QString& call : serial.callsOf(QStringLiteral("sio_ioctl")))
            modes << call.section(',', 2).section(')', 0, 0);
        return modes;
    }
    long portRate() { return serial.sio_getbaud(kComPort); }
};

}  // namespace

class tst_BusInventory : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        AppRig::useSettingsFolder(dir_.path());
        AppRig::settings()->clear();
    }

    void allRatesFindsTheModuleAtItsRateAndPutsThePortBack() {
        LineRig rig;
        rig.openDialog(2, 2, true);
        QVERIFY(rig.formatsSet().isEmpty());
        rig.inDialog<QPushButton>("inventoryStart")->click();
        // One station at each of ten rates, from the first ask on.
        QCOMPARE(rig.inDialog<QProgressBar>("inventoryProgress")->maximum(), 10);
        QVERIFY(rig.runLine());

        // Every rate a PC's port runs at, slowest first, then the panel's own again; the
        // panel's stop bits and parity each time.
        QCOMPARE(rig.ratesSet(), (QList<int>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600,
                                             115200, kPanelRate}));
        QCOMPARE(rig.formatsSet().size(), 1);
        QVERIFY(rig.window->comm()->PortOpen());
        QCOMPARE(rig.portRate(), kPanelRate);
        QCOMPARE(rig.window->ui().Combt->currentIndex(), kPanelRatePosition);
        QCOMPARE(rig.window->ui().StopBit->currentIndex(), kStopPosition);
        QCOMPARE(rig.window->ui().Parity->currentIndex(), kParityPosition);
        QCOMPARE(AppSettings(QString::fromLatin1(AppRig::kApp))
                     .ratePosition(rig.window->ui().Combt->count()),
                 kPanelRatePosition);

        auto* table = rig.inDialog<QTableWidget>("inventoryTable");
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("19200"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("2"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("4660"));
        QVERIFY(table->item(0, 7)->text().isEmpty());
        auto* progress = rig.inDialog<QProgressBar>("inventoryProgress");
        QCOMPARE(progress->maximum(), 10);
        QCOMPARE(progress->value(), 10);

        // At the port's rate only, the port is left as it is.
        rig.serial.clearCalls();
        rig.inDialog<QComboBox>("inventoryRates")->setCurrentIndex(0);
        rig.inDialog<QPushButton>("inventoryStart")->click();
        QVERIFY(rig.runLine());
        QVERIFY(rig.serial.callsOf(QStringLiteral("sio_open")).isEmpty());
        QCOMPARE(rig.inDialog<QTableWidget>("inventoryTable")->rowCount(), 0);
    }

    // A Modbus TCP gateway runs its line at its own rate: all rates asks once, without a reopen.
    void aNetworkPortIsAskedOnce() {
        LineRig rig;
        rig.serial.kinds[kComPort] = PortEndpoint::Kind::ModbusTcp;
        rig.moduleRate = kPanelRate;
        rig.openDialog(2, 2, true);
        rig.inDialog<QPushButton>("inventoryStart")->click();
        QVERIFY(rig.runLine());
        QVERIFY(rig.serial.callsOf(QStringLiteral("sio_open")).isEmpty());
        auto* table = rig.inDialog<QTableWidget>("inventoryTable");
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("2"));
        QCOMPARE(rig.inDialog<QProgressBar>("inventoryProgress")->maximum(), 1);
    }

    // The device vanishes half way: the list ends, and the port comes back when the device does,
    // at the rate it was open at and the panel shows.
    void aLostPortEndsTheListAndComesBackAsItWas() {
        LineRig rig;
        rig.openDialog(1, 3, true);
        rig.inDialog<QPushButton>("inventoryStart")->click();
        rig.time.advance(1500);
        QCOMPARE(rig.portRate(), 300);
        rig.serial.unplug(kComPort);
        rig.time.advance(500);
        QVERIFY(rig.window->comm()->portLost());
        QVERIFY(!rig.running());
        const qsizetype opened = rig.serial.callsOf(QStringLiteral("sio_open")).size();
        rig.time.advance(20000);
        QCOMPARE(rig.serial.callsOf(QStringLiteral("sio_open")).size(), opened);
        rig.serial.plugIn(kComPort);
        rig.time.advance(5000);
        QVERIFY(rig.window->comm()->PortOpen());
        QCOMPARE(rig.portRate(), 300);
        QCOMPARE(rig.window->ui().Combt->currentText(), QStringLiteral("300"));
    }

    // 停止 or closing the dialog half way puts the port back at its rate; 关闭 ends the list and
    // leaves the port closed, with the panel's rate list back at the rate it had.
    void stoppingHalfWay_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("openAfter");
        QTest::newRow("停止") << "inventoryStop" << true;
        QTest::newRow("close the dialog") << "inventoryClose" << true;
        QTest::newRow("关闭") << "cmdClosePort" << false;
    }
    void stoppingHalfWay() {
        QFETCH(QString, how);
        QFETCH(bool, openAfter);
        LineRig rig;
        rig.openDialog(1, 3, true);
        rig.inDialog<QPushButton>("inventoryStart")->click();
        rig.time.advance(1500);
        QCOMPARE(rig.portRate(), 300);
        QVERIFY(rig.running());
        if (auto* button = rig.window->findChild<QPushButton*>(how))
            button->click();
        else
            QFAIL("no such button");
        QCOMPARE(rig.window->comm()->PortOpen(), openAfter);
        if (openAfter) QCOMPARE(rig.portRate(), kPanelRate);
        QCOMPARE(rig.window->ui().Combt->currentIndex(), kPanelRatePosition);
        QCOMPARE(AppSettings(QString::fromLatin1(AppRig::kApp))
                     .ratePosition(rig.window->ui().Combt->count()),
                 kPanelRatePosition);
        const qsizetype written = rig.serial.callsOf(QStringLiteral("sio_write")).size();
        const qsizetype opened = rig.serial.callsOf(QStringLiteral("sio_open")).size();
        rig.time.advance(20000);
        QCOMPARE(rig.serial.callsOf(QStringLiteral("sio_write")).size(), written);
        QCOMPARE(rig.serial.callsOf(QStringLiteral("sio_open")).size(), opened);
        if (how != QLatin1String("inventoryClose")) QVERIFY(!rig.running());
    }
};

#include "tst_BusInventory.moc"
static const TestRegistration<tst_BusInventory> registration;
