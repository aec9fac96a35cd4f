// Every read and set button of the window against the virtual module, over a real pty line.
#include <QRegularExpression>
#include <QTest>

#include "CodeLists.h"
#include "ItemTable.h"
#include "KnownFrames.h"
#include "PanelButtons.h"
#include "RequestTable.h"
#include "TestRegistry.h"
#include "ToolRig.h"

namespace {

const QString kSent = QStringLiteral("发送: \n");
const QString kReceived = QStringLiteral("接收: \n");

// The request and its reply, as the monitor shows them one after the other.
QString exchangeLines(const QString& request, const QString& reply) {
    return kSent + request + QLatin1Char('\n') + kReceived + reply + QLatin1Char('\n');
}

// The name a list shows at a position.
QString listEntry(const QString& list, int position) {
    const panel::Field* field = panel::findField(list.toStdString());
    return field ? QString::fromLatin1(
                       device::nameOfPosition(device::item(field->item).list, position))
                 : QString();
}

}  // namespace

// One module with a distinct value in every register, read by every read button.
class tst_ReadButtons : public QObject {
    Q_OBJECT
    std::unique_ptr<ToolRig> rig_;

private slots:
    void initTestCase() {
        rig_ = std::make_unique<ToolRig>();
        // An ID above 32767 shows that it is read unsigned; CH2 below 0 that temperatures
        // are signed.
        QVERIFY2(rig_->startModule(simArgs("--hold --address 7 --baud 19200 --ch1 25.3 "
                                           "--ch2 -3.7 --module-temp 31.7 --id 51966 "
                                           "--sensor 17 --stop 2 --parity O")),
                 qPrintable(rig_->module.errorString()));
        rig_->load();
        QVERIFY(rig_->openPort(1, QStringLiteral("19200")));
        rig_->enter(QStringLiteral("Slaveaddr"), QStringLiteral("7"));
    }
    void cleanupTestCase() { rig_.reset(); }

    void readButtonShowsModuleValue_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("expected");
        const auto row = [](const char* name, const char* button, QStringList fields,
                            QStringList expected) {
            QTest::newRow(name) << QString::fromLatin1(button) << fields << expected;
        };
        row("CH1", "Command8", {"CH1"}, {"25.3"});
        row("CH2", "Command9", {"CH2"}, {"-3.7"});
        row("both temperatures", "Command12", {"CH1", "CH2"}, {"25.3", "-3.7"});
        row("module temperature", "Command25", {"NtcTemp"}, {"31.7"});
        row("station address", "Command20", {"fhGPRSaddr"}, {"7"});
        row("baud", "Command7", {"bt"}, {"19200"});
        row("ID", "Command36", {"random_ID"}, {"51966"});
        row("CH1 offset", "Command2", {"just1"}, {"0"});
        row("CH2 offset", "Command14", {"just2"}, {"0"});
        row("both offsets", "Command22", {"just1", "just2"}, {"0", "0"});
        row("sensor type", "Command27", {"sensor_type"}, {"J"});
        row("stop bits", "Command65", {"usart_stop"}, {"2.0"});
        row("parity", "Command55", {"usart_PS"}, {"ODD"});
    }
    void readButtonShowsModuleValue() {
        QFETCH(QString, button);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, expected);
        // Empty every target first: some reads clear nothing (bt, NtcTemp).
        for (const QString& field : fields) rig_->enter(field, QStringLiteral("?"));
        QVERIFY2(rig_->request(qPrintable(button)), qPrintable(rig_->trace()));
        for (qsizetype i = 0; i < fields.size(); ++i) QCOMPARE(rig_->shown(fields[i]), expected[i]);
    }

    // The station address box starts at "0", and the module answers station 0 as its own.
    void stationZeroReadIsAnsweredAndLogged() {
        ToolRig rig;
        QVERIFY2(rig.startModule(simArgs("--hold --address 9 --ch1 25.3")),
                 qPrintable(rig.module.errorString()));
        rig.load();
        QVERIFY(rig.openPort(1, QStringLiteral("9600")));
        QCOMPARE(rig.shown(QStringLiteral("Slaveaddr")), QStringLiteral("0"));
        rig.click("Command23");

        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("25.3"));
        QVERIFY2(rig.moduleReceived(QStringLiteral("00 03 00 28 00 01 05 D3")),
                 qPrintable(rig.trace()));
        QCOMPARE(rig.monitor(), QStringLiteral(" ") + exchangeLines("00 03 00 28 00 01 05 D3",
                                                                    "00 03 02 00 FD 44 05"));
        QVERIFY(rig.boxes.shown.isEmpty());
    }
};
static TestRegistration<tst_ReadButtons> readButtons;

// Every set button writes the module: the module logs the exact request, echoes it, and the
// read button brings the new value back. Line settings are stored at once and used only
// after a restart, so the line stays as it is throughout.
class tst_SetButtons : public QObject {
    Q_OBJECT
    std::unique_ptr<ToolRig> rig_;

private slots:
    void initTestCase() {
        rig_ = std::make_unique<ToolRig>();
        QVERIFY2(rig_->startModule(simArgs("--hold")), qPrintable(rig_->module.errorString()));
        rig_->load();
        QVERIFY(rig_->openPort(1, QStringLiteral("9600")));
        rig_->enter(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    }
    void cleanupTestCase() { rig_.reset(); }

    void setButtonChangesModule_data() {
        QTest::addColumn<QString>("setButton");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("echo");
        QTest::addColumn<QString>("readButton");
        // Every set button of the known frames, read back by the read button of its item.
        for (const KnownFrames::Request& set : KnownFrames::requests()) {
            if (set.fields.isEmpty()) continue;
            const auto read = std::find_if(
                KnownFrames::requests().begin(), KnownFrames::requests().end(),
                [&](const KnownFrames::Request& r) {
                    return r.fields.isEmpty() && QLatin1String(r.item) == QLatin1String(set.item);
                });
            QVERIFY(read != KnownFrames::requests().end());
            QStringList fields, values;
            for (const QString& field : set.fields) {
                const QStringList parts = field.split(QRegularExpression("[=#]"));
                fields << parts[0];
                values << (field.contains('#') ? listEntry(parts[0], parts[1].toInt()) : parts[1]);
            }
            const bool both = set.values.size() > 1;  // a function 10 write echoes its head
            QTest::newRow(set.name) << QString::fromLatin1(set.button) << fields << values
                                    << QString::fromLatin1(set.frame)
                                    << (both ? KnownFrames::Reply::kOffsetsWriteEcho : set.frame)
                                    << QString::fromLatin1(read->button);
        }
    }
    void setButtonChangesModule() {
        QFETCH(QString, setButton);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, values);
        QFETCH(QString, request);
        QFETCH(QString, echo);
        QFETCH(QString, readButton);

        for (qsizetype i = 0; i < fields.size(); ++i) rig_->enter(fields[i], values[i]);
        rig_->click("Command23");
        QVERIFY2(rig_->request(qPrintable(setButton)), qPrintable(rig_->trace()));
        QVERIFY2(rig_->moduleReceived(request), qPrintable(rig_->trace()));
        QCOMPARE(rig_->monitor(), QStringLiteral(" ") + exchangeLines(request, echo));

        // Read back into emptied targets; the baud list's read clears nothing itself.
        for (const QString& field : fields) rig_->enter(field, QStringLiteral("?"));
        QVERIFY2(rig_->request(qPrintable(readButton)), qPrintable(rig_->trace()));
        for (qsizetype i = 0; i < fields.size(); ++i) QCOMPARE(rig_->shown(fields[i]), values[i]);
        QVERIFY(rig_->boxes.shown.isEmpty());
    }
};
static TestRegistration<tst_SetButtons> setButtons;

#include "tst_Requests.moc"
