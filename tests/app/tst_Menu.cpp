// The menu bar over the panel: its commands and keys, the panel left as it was below it, the
// About box, saving the monitor, its time stamps and its line cap.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include "AppRig.h"
#include "Branding.h"
#include "EmbeddedFont.h"
#include "HexText.h"
#include "MonitorLog.h"
#include "TestRegistry.h"
#include "cComm.h"

namespace {

// The monitor holds these two lines once the window has loaded, so expected texts begin with them.
// They also count towards the line cap: with a cap of 4, two more lines fit before the first of
// these is dropped.
const QString kIntro = QStringLiteral("本软件不支持43000波特率\n自动查找功能只能接一个设备\n");

// The named control, or the one whose focus proxy the focused widget is.
QString focusName() {
    // Focus can rest on an unnamed inner widget, such as the line edit inside a combo box, so the
    // walk goes up the parents until a name from the tab order turns up.
    QWidget* focused = QApplication::focusWidget();
    for (QWidget* w = focused; w; w = w->parentWidget())
        if (AppRig::kTabOrder.contains(w->objectName())) return w->objectName();
    // Outside the tab order the class name is given in angle brackets, so that a failed comparison
    // tells what held the focus instead.
    return focused ? QStringLiteral("<%1>").arg(focused->metaObject()->className()) : "<none>";
}

// A shown, active window, for what needs the keyboard.
struct ShownRig : AppRig {
    // Call this in place of load(), and check its result: it is false when the window did not
    // become active in time, and then neither the focus nor the keys sent can be relied on.
    bool show() {
        serial.openable = {1};
        load();
        window->show();
        window->activateWindow();
        // Activation comes from the window system some time after the request, so the event loop
        // has to run until it arrives.
        return QTest::qWaitForWindowActive(window.get());
    }
};

// COM1 open at 9600, station 1; the module answers CH1 with 25.3 °C on the next poll.
struct FrameRig : AppRig {
    // The order matters: the window is loaded before its controls are touched, and the rate is
    // chosen before the port is opened with it.
    FrameRig() {
        serial.openable = {1};
        load();
        window->ui().Combt->setCurrentIndex(5);
        openPort(1);
        window->ui().Slaveaddr->setText("1");
    }
    // One whole exchange: the click sends the request, the answer is queued behind it, and half a
    // second of fake time lets a poll pick it up. The monitor then gains kCh1Exchange.
    void readCh1() {
        click("Command8");
        // Station 1, function 3, two data bytes: 00 FD is 253 tenths, so 25.3 °C. The last two
        // bytes are the frame's checksum.
        serial.queueRead(1, *codec::HexToBytes("01 03 02 00 FD 79 C5"));
        time.advance(500);
    }
};

// The request asks station 1 for one register at 0028 hex. Both frames appear with their
// checksums, each below a line naming its direction.
const QString kCh1Exchange =
    QStringLiteral("发送: \n01 03 00 28 00 01 04 02\n接收: \n01 03 02 00 FD 79 C5\n");

}  // namespace

// Each test builds its own rig, so windows and fake ports are not shared between tests. What they
// do share is the two temporary folders, which last as long as the test object.
class tst_Menu : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;
    // Not emptied between tests, so a test that needs a file to be absent must use a name of its
    // own.
    QTemporaryDir files_;

private slots:
    // Qt Test runs this before each test function and again before each data row, so every row
    // starts from empty settings. It does not run between two rigs inside one test, which the time
    // stamp test relies on to see a setting survive.
    void init() {
        QVERIFY(settingsDir_.isValid());
        AppRig::useSettingsFolder(settingsDir_.path());
        AppRig::settings()->clear();
    }

    // The names in the first two columns are object names, looked up with findChild. An empty
    // QKeySequence states that the command has no shortcut, so giving it one fails the row.
    void commandsHaveTheirTextsAndKeys_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<bool>("checkable");
        QTest::newRow("save") << "menuFile"
                              << "actionSaveMonitor"
                              << "保存监视记录(&S)…" << QKeySequence() << false;
        QTest::newRow("stamps") << "menuFile"
                                << "actionTimestamps"
                                << "时间戳(&T)" << QKeySequence() << true;
        QTest::newRow("save profile") << "menuFile"
                                      << "actionSaveProfile"
                                      << "保存模块配置(&P)…" << QKeySequence() << false;
        QTest::newRow("load profile") << "menuFile"
                                      << "actionLoadProfile"
                                      << "载入模块配置(&L)…" << QKeySequence() << false;
        QTest::newRow("exit") << "menuFile"
                              << "actionExit"
                              << "退出(&X)" << QKeySequence() << false;
        QTest::newRow("trend") << "menuTools"
                               << "actionTrend"
                               << "实时曲线(&R)…" << QKeySequence(Qt::CTRL | Qt::Key_T) << false;
        QTest::newRow("inventory") << "menuTools"
                                   << "actionInventory"
                                   << "总线清单(&B)…" << QKeySequence() << false;
        QTest::newRow("about") << "menuHelp"
                               << "actionAbout"
                               << "关于(&A)" << QKeySequence() << false;
    }
    void commandsHaveTheirTextsAndKeys() {
        QFETCH(QString, menu);
        QFETCH(QString, action);
        QFETCH(QString, text);
        QFETCH(QKeySequence, shortcut);
        QFETCH(bool, checkable);
        AppRig rig;
        rig.load();
        auto* m = rig.window->findChild<QMenu*>(menu);
        QVERIFY(m);
        // Being a child of the window does not put a menu on the bar; only its menuAction() among
        // the bar's actions does. The same goes for the command and its menu below.
        QVERIFY(rig.window->menuBar()->actions().contains(m->menuAction()));
        auto* a = rig.window->findChild<QAction*>(action);
        QVERIFY(a);
        QVERIFY(m->actions().contains(a));
        QCOMPARE(a->text(), text);
        QCOMPARE(a->shortcut(), shortcut);
        QCOMPARE(a->isCheckable(), checkable);
        // Reads as "if checkable, then not checked". It holds for the time stamps because init()
        // cleared the setting that would switch them on.
        QVERIFY(!a->isCheckable() || !a->isChecked());
    }

    void menusOpenWithAltAndTheirLetter_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("key");
        QTest::newRow("file") << "menuFile"
                              << "文件(&F)" << int(Qt::Key_F);
        QTest::newRow("tools") << "menuTools"
                               << "工具(&T)" << int(Qt::Key_T);
        QTest::newRow("help") << "menuHelp"
                              << "帮助(&H)" << int(Qt::Key_H);
    }
    // The title is checked for its letter and the key is then really pressed, since a mnemonic in
    // the text alone does not prove that the menu opens.
    void menusOpenWithAltAndTheirLetter() {
        QFETCH(QString, menu);
        QFETCH(QString, title);
        QFETCH(int, key);
        ShownRig rig;
        QVERIFY(rig.show());
        auto* m = rig.window->findChild<QMenu*>(menu);
        QCOMPARE(m->title(), title);
        // mnemonic() turns the letter after the ampersand into an Alt sequence: "文件(&F)" gives
        // Alt+F.
        QCOMPARE(QKeySequence::mnemonic(m->title()), QKeySequence(Qt::ALT | Qt::Key(key)));
        // The key goes to the monitor pane, where the focus starts, so this also shows that the
        // pane does not swallow it.
        QTest::keyClick(rig.window->ui().txtMonitor, Qt::Key(key), Qt::AltModifier);
        // The popup may need the event loop to run before it is visible, hence the retrying check.
        QTRY_VERIFY(m->isVisible());
        // An open popup takes the keyboard and mouse, so it is closed before the rig goes away.
        m->close();
        QVERIFY(rig.boxes.shown.isEmpty());
    }

    void ctrlTReachesTheTrendSlot() {
        ShownRig rig;
        QVERIFY(rig.show());
        // The slot is looked up by its signature in the meta-object; indexOfSlot() gives -1 when
        // there is none. The spy below then covers the other half, that the key triggers the
        // action.
        QVERIFY(rig.window->metaObject()->indexOfSlot("showTrendWindow()") >= 0);
        QSignalSpy triggered(rig.window->menu().actionTrend, &QAction::triggered);
        // Sent to an input field on purpose: the window's shortcut has to win over the field, and
        // the field's text must still be "0" afterwards.
        QTest::keyClick(rig.window->ui().just1, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(triggered.size(), 1);
        QCOMPARE(rig.window->ui().just1->text(), QStringLiteral("0"));
    }

    void panelSitsUnchangedBelowTheBar() {
        AppRig rig;
        frmMain& w = rig.load();
        QMenuBar* bar = w.menuBar();
        // The bar's height depends on style and font, so it is measured and not written down.
        // Should it be 22, Label5 belongs at y = 8 + 22 = 30.
        const int barHeight = bar->sizeHint().height();
        QVERIFY(barHeight > 0);
        QCOMPARE(w.size(), QSize(686, 529 + barHeight));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        // The window is never shown here, so its layout has to be run by hand before the
        // geometries mean anything.
        w.layout()->activate();
        QCOMPARE(bar->geometry(), QRect(0, 0, 686, barHeight));
        QCOMPARE(w.panel()->geometry(), QRect(0, barHeight, 686, 529));
        // Every control moved down by exactly the bar's height, and the fonts stayed.
        QCOMPARE(w.ui().Label5->mapTo(&w, QPoint(0, 0)), QPoint(15, 8 + barHeight));
        QCOMPARE(w.ui().txtMonitor->mapTo(&w, QPoint(0, 0)), QPoint(16, 400 + barHeight));
        // mapTo() adds up the offsets of all parents in between, so a nested control is checked at
        // its place in the window: x = 288 and y = 71 plus the bar.
        QCOMPARE(w.ui().Command1->mapTo(&w, QPoint(0, 0)), QPoint(16 + 272, 56 + 15 + barHeight));
        QCOMPARE(w.panel()->font().pointSizeF(), 14.25);
        QCOMPARE(w.ui().Label5->font().pointSizeF(), 27.75);
        QCOMPARE(w.ui().txtMonitor->font().pointSizeF(), 9.0);
        QCOMPARE(w.ui().CH1->font().pointSizeF(), 14.25);
    }

    void tabWalksThePanelAndNeverTheBar() {
        ShownRig rig;
        QVERIFY(rig.show());
        QCOMPARE(focusName(), QStringLiteral("txtMonitor"));
        QVERIFY(rig.window->menuBar()->focusPolicy() == Qt::NoFocus);
        // Tab passes over what is disabled (with the port closed: "关闭").
        QStringList expected;
        // The expected walk is taken from what is enabled now, in the order of kTabOrder; the
        // check below allows at most one control to be missing from it.
        for (const QString& name : AppRig::kTabOrder)
            if (rig.window->findChild<QWidget*>(name)->isEnabled()) expected << name;
        QVERIFY(expected.size() >= AppRig::kTabOrder.size() - 1);
        QStringList walked;
        // The name is noted before Tab is pressed, so the first entry is the starting control.
        // After as many presses as there are entries the focus must be back there.
        for (qsizetype i = 0; i < expected.size(); ++i) {
            walked << focusName();
            QVERIFY(!rig.window->menuBar()->isAncestorOf(QApplication::focusWidget()));
            // The focused widget is asked for anew each time, because the previous Tab has moved
            // it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(walked, expected);
        QCOMPARE(focusName(), QStringLiteral("txtMonitor"));  // round to the start again
    }

    void aboutNamesVersionQtLicenceAndHomePage() {
        AppRig rig;
        rig.load();
        // Drops whatever loading showed, so that the count of one below is the About box alone.
        rig.boxes.shown.clear();
        rig.window->menu().actionAbout->trigger();
        QCOMPARE(rig.boxes.shown.size(), 1);
        const auto& box = rig.boxes.shown[0];
        QCOMPARE(box.title, QStringLiteral("关于 TM48调试软件"));
        // Split so that contains() compares whole lines: a version with anything before or after
        // it would not match.
        const QStringList lines = box.text.split('\n');
        QVERIFY(lines.contains(QStringLiteral("版本: ") + QStringLiteral(TM48_PROJECT_VERSION)));
        QVERIFY(lines.contains(QStringLiteral("Qt: ") + QStringLiteral(QT_VERSION_STR)));
        QVERIFY(lines.contains(QStringLiteral("许可证: GPL-3.0-or-later")));
        QVERIFY(lines.contains(QStringLiteral("主页: ") + kHomePage));
        QVERIFY(lines.contains(embeddedFontCredits()));  // the built-in face's licence
    }

    void exitClosesWindowAndPort() {
        FrameRig rig;
        // Shown first, or the check that it is no longer visible would pass without the command
        // doing anything.
        rig.window->show();
        QVERIFY(rig.serial.isOpen(1));
        rig.window->menu().actionExit->trigger();
        QVERIFY(!rig.window->isVisible());
        QVERIFY(!rig.serial.isOpen(1));
    }

    void saveWritesTheMonitorAsUtf8() {
        QVERIFY(files_.isValid());
        FrameRig rig;
        rig.readCh1();
        // The rig's answer to the save dialog: a path with a space and Chinese characters in it,
        // so the name must survive as well as the contents.
        rig.files.answer = files_.filePath(QStringLiteral("监视 log.txt"));
        QFile old(rig.files.answer);  // an older file of that name is replaced
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Far longer than the new text, so that writing over the old file without truncating it
        // would leave a tail of x and fail the comparison.
        old.write(QByteArray(10000, 'x'));
        old.close();
        rig.window->menu().actionSaveMonitor->trigger();
        QCOMPARE(rig.files.asked, QStringList{QStringLiteral("保存监视记录")});
        QVERIFY(rig.boxes.shown.isEmpty());
        QFile saved(rig.files.answer);
        // Opened without QIODevice::Text, so the bytes are compared as they lie on disk, line ends
        // included.
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QByteArray expected = (kIntro + kCh1Exchange).toUtf8();
#ifdef Q_OS_WIN
        expected.replace("\n", "\r\n");  // a text file in Windows' line ends, for Notepad
#endif
        QCOMPARE(saved.readAll(), expected);
    }

    // Two ways in which opening for writing fails: the parent folder does not exist, and the path
    // is itself a folder.
    void saveFailureNamesFileAndReason_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing folder") << "missing/monitor.txt";
        QTest::newRow("a folder") << ".";
    }
    void saveFailureNamesFileAndReason() {
        QFETCH(QString, path);
        FrameRig rig;
        rig.files.answer = QDir(files_.path()).filePath(path);
        rig.window->menu().actionSaveMonitor->trigger();
        QCOMPARE(rig.boxes.shown.size(), 1);
        const QString text = rig.boxes.shown[0].text;
        QVERIFY2(text.contains(QDir::toNativeSeparators(rig.files.answer)), qPrintable(text));
        // The first line names the file; section('\n', 1) is everything after it and must not be
        // blank.
        QVERIFY2(text.section('\n', 1).trimmed().size() > 0, qPrintable(text));  // the reason
        QVERIFY(!QFileInfo(rig.files.answer).isFile());
    }

    // The file dialogs start in the folder the last file of their kind was chosen in, else in
    // Documents, never in the program's folder; a cancelled dialog keeps the folder it had.
    void fileDialogsStartWhereTheirKindWasLast_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("other");  // a dialog of another kind
        QTest::addColumn<QString>("name");   // the name each suggests, if any
        QTest::addColumn<QString>("otherName");
        const QString monitorName = QStringLiteral("监视记录.txt");
        QTest::newRow("monitor log") << "actionSaveMonitor"
                                     << "actionLoadProfile" << monitorName << QString();
        QTest::newRow("profile to load") << "actionLoadProfile"
                                         << "actionSaveMonitor" << QString() << monitorName;
    }
    void fileDialogsStartWhereTheirKindWasLast() {
        QFETCH(QString, action);
        QFETCH(QString, other);
        QFETCH(QString, name);
        QFETCH(QString, otherName);
        const auto trigger = [](FrameRig& rig, const QString& objectName) {
            rig.window->findChild<QAction*>(objectName)->trigger();
        };
        const QDir documents(AppSettings::documentsFolder());
        const QDir chosen(files_.path());
        // The start path a dialog should have been given: the folder alone when nothing is
        // suggested, else the suggested name inside that folder.
        const auto in = [](const QDir& folder, const QString& suggested) {
            return suggested.isEmpty() ? folder.path() : folder.filePath(suggested);
        };
        FrameRig rig;
        // Saving and opening take their answers from different fields, and a row may use either,
        // so both are emptied; an empty answer stands for a cancelled dialog.
        rig.files.answer = rig.files.openAnswer = QString();  // cancelled
        trigger(rig, action);
        rig.files.answer = chosen.filePath(QStringLiteral("其一.txt"));
        // This file is never created, so in the row that loads a profile the folder has to be
        // remembered from the choice, not from a load that succeeded.
        rig.files.openAnswer = chosen.filePath(QStringLiteral("其一.json"));
        trigger(rig, action);
        trigger(rig, action);
        rig.boxes.shown.clear();
        trigger(rig, other);
        // Four dialogs in order: the cancelled one, the one that chose a file and still began in
        // Documents, the one that began in the chosen folder, and the other kind, which that
        // choice did not move.
        QCOMPARE(rig.files.starts, (QStringList{in(documents, name), in(documents, name),
                                                in(chosen, name), in(documents, otherName)}));
        // The added slash keeps a folder whose name merely begins with the program folder's name
        // from matching.
        QVERIFY(!rig.files.starts.join(' ').contains(QCoreApplication::applicationDirPath() + '/'));
    }

    void cancelledSaveWritesNothing() {
        // A relative name would land in the working folder: make that an empty one.
        const QTemporaryDir folder;
        const QString before = QDir::currentPath();
        // A failing QVERIFY returns at once, so the working folder is restored by a guard. The
        // guard is declared after the temporary folder and so runs first, before that folder is
        // removed.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
        QVERIFY(QDir::setCurrent(folder.path()));
        FrameRig rig;
        // The rig's answer is left as it was built, which cancels the dialog; the count below
        // proves that the dialog did come up.
        rig.window->menu().actionSaveMonitor->trigger();
        QCOMPARE(rig.files.asked.size(), 1);
        QVERIFY(rig.boxes.shown.isEmpty());
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    void stampsOffLeaveTheMonitorAsItWas() {
        FrameRig rig;
        QVERIFY(!rig.window->menu().actionTimestamps->isChecked());
        rig.readCh1();
        QCOMPARE(rig.monitor(), kIntro + kCh1Exchange);
    }

    void stampsPutTheTimeBeforeFramesAndAreRemembered() {
        {
            FrameRig rig;
            rig.window->menu().actionTimestamps->trigger();
            // Read while the window is still open: the setting is stored when the command is
            // toggled, not when the program ends.
            QCOMPARE(AppRig::settings()->value("Monitor/Timestamps").toString(),
                     QStringLiteral("true"));
            rig.wallClock.set(QDateTime(QDate(2026, 3, 4), QTime(9, 5, 7, 42)));
            rig.click("Command8");
            // 3,661,958 ms is 1 h 1 min 1.958 s, which takes 09:05:07.042 to 10:06:09.000. The
            // stamp so shows carries into every field and the zeros kept in the milliseconds.
            rig.wallClock.advanceMs(3600 * 1000 + 61 * 1000 + 958);
            rig.serial.queueRead(1, *codec::HexToBytes("01 03 02 00 FD 79 C5"));
            // Polling runs on a clock of its own: these 500 ms let the answer in but do not show
            // in its stamp.
            rig.time.advance(500);
            // A line added directly is no frame and gets no stamp, even with stamps on.
            rig.window->AddMonitorLine(QStringLiteral("开始检测: COM-1, 波特率 = 9600"));
            QCOMPARE(rig.monitor(), kIntro + QStringLiteral("09:05:07.042 发送: \n"
                                                            "01 03 00 28 00 01 04 02\n"
                                                            "10:06:09.000 接收: \n"
                                                            "01 03 02 00 FD 79 C5\n"
                                                            "开始检测: COM-1, 波特率 = 9600\n"));
        }
        {
            // The braces destroy the first rig before this one loads, so the checked state can
            // only come from the stored settings.
            FrameRig again;  // the next start has them on
            QVERIFY(again.window->menu().actionTimestamps->isChecked());
            QVERIFY(again.window->monitorLog().timestamps());
            again.window->menu().actionTimestamps->trigger();
            QCOMPARE(AppRig::settings()->value("Monitor/Timestamps").toString(),
                     QStringLiteral("false"));
            again.readCh1();
            QCOMPARE(again.monitor(), kIntro + kCh1Exchange);
        }
    }

    void monitorKeepsItsNewestLines() {
        AppRig rig;
        frmMain& w = rig.load();
        QCOMPARE(w.monitorLog().maxLines(), 100'000);
        // The undo history would keep every line ever appended: the capped pane has none.
        QVERIFY(!w.ui().txtMonitor->document()->isUndoRedoEnabled());
        // A small cap makes each step countable: the two opening lines plus a and b fill it
        // exactly.
        w.monitorLog().setMaxLines(4);
        w.AddMonitorLine(QStringLiteral("a"));
        QCOMPARE(rig.monitor(), kIntro + QStringLiteral("a\n"));  // below the cap: untouched
        w.AddMonitorLine(QStringLiteral("b"));
        QCOMPARE(rig.monitor(), kIntro + QStringLiteral("a\nb\n"));
        // The CR LF pair is one line break, so this adds two lines. That makes six, and the two
        // opening lines go.
        w.AddMonitorLine(QStringLiteral("c\r\nd"));
        QCOMPARE(rig.monitor(), QStringLiteral("a\nb\nc\nd\n"));
        w.AddMonitorLine(QStringLiteral("e"));
        QCOMPARE(rig.monitor(), QStringLiteral("b\nc\nd\ne\n"));
        // The cursor stands at the very end after lines were removed from the top, so the pane
        // keeps following the newest line.
        QCOMPARE(w.ui().txtMonitor->textCursor().position(), rig.monitor().size());
        rig.click("Command23");  // CLR still leaves a single space, and the cap holds
        QCOMPARE(rig.monitor(), QStringLiteral(" "));
        for (const char* line : {"1", "2", "3", "4", "5"})
            w.AddMonitorLine(QString::fromLatin1(line));
        // Five lines are one past the cap, so the oldest goes, and the space left by clearing goes
        // with it.
        QCOMPARE(rig.monitor(), QStringLiteral("2\n3\n4\n5\n"));
        QVERIFY(!w.ui().txtMonitor->document()->isUndoRedoEnabled());
    }

    void monitorCapIsAHundredThousandLines() {
        AppRig rig;
        frmMain& w = rig.load();
        constexpr int kLines = 100'000;
        QStringList lines;
        lines.reserve(kLines);
        for (int i = 0; i < kLines; ++i) lines << QString::number(i);
        // All lines arrive in a single call, so trimming must also cope with an append as large as
        // the cap: 100,002 lines lose the two opening ones, and the text begins at 0.
        w.AddMonitorLine(lines.join('\n'));  // with the two opening lines: two past the cap
        QString text = rig.monitor();
        QVERIFY(text.startsWith(QStringLiteral("0\n1\n")));
        QVERIFY(text.endsWith(QStringLiteral("\n99999\n")));
        QCOMPARE(text.count('\n'), kLines);
        // One line more costs exactly one at the top: 0 goes and the count stays the same.
        w.AddMonitorLine(QStringLiteral("next"));
        text = rig.monitor();
        QVERIFY(text.startsWith(QStringLiteral("1\n2\n")));
        QVERIFY(text.endsWith(QStringLiteral("\n99999\nnext\n")));
        QCOMPARE(text.count('\n'), kLines);
    }
};

#include "tst_Menu.moc"
static const TestRegistration<tst_Menu> registration;
