// The commissioning log: whole lines appended, its folder made, and a refusal where a file
// cannot be.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "CommissionLog.h"
#include "TestRegistry.h"

using namespace device;

// Writes records to a log in a temporary folder and reads the raw bytes back, then aims the same
// calls at a path that is a folder. Both calls give back an empty value on success and an error
// otherwise, so success is checked with a negation.
class tst_CommissionLog : public QObject {
    Q_OBJECT

private slots:
    void appendsOneWholeLineEach() {
        QTemporaryDir dir;
        const QString path = dir.filePath("new/folder/commissioning.jsonl");
        QVERIFY(!CommissionLog::append(path, {{"station", 1}, {"verdict", CommissionLog::kOk}}));
        // Text with a line break of its own stays on its line.
        QVERIFY(!CommissionLog::append(
            path, {{"station", 2}, {"error", "two\nlines"}, {"verdict", CommissionLog::kPartial}}));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Each record ends in a line break, so two records split into three pieces, the last one
        // empty. An unescaped break inside the error text would make a fourth.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[2].isEmpty());
        QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value("station").toInt(), 1);
        const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
        QCOMPARE(second.value("verdict").toString(), QStringLiteral("partial"));
        QCOMPARE(second.value("error").toString(), QStringLiteral("two\nlines"));
    }

    void refusesWhatIsNoFile() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("log"));
        const auto error = CommissionLog::append(dir.filePath("log"), {{"station", 1}});
        QVERIFY(error);
        QVERIFY2(error->contains("not a regular file"), qPrintable(*error));
        QVERIFY(CommissionLog::checkWritable(dir.filePath("log")));
        // The check leaves its traces: neither inner nor the file existed before, and the next
        // line finds the file in place.
        QVERIFY(!CommissionLog::checkWritable(dir.filePath("log/inner/records.jsonl")));
        QVERIFY(QFile::exists(dir.filePath("log/inner/records.jsonl")));
    }
};

static TestRegistration<tst_CommissionLog> registration;

#include "tst_CommissionLog.moc"
