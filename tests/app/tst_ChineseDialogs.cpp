// Every dialog the tool shows speaks Chinese: our own questions and boxes, and Qt's file
// dialogs and buttons through the translation the tool carries.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <functional>

#include "About.h"
#include "FileDialogs.h"
#include "MessageBoxes.h"
#include "QtChinese.h"
#include "TestRegistry.h"
#include "TrendDialogs.h"
#include "UiFont.h"

namespace {

// What the user can read on a window: its title and every shown label, button, list entry,
// field and column head.
QStringList visibleTexts(QWidget* window) {
    QStringList texts{window->windowTitle()};
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window)) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QTextDocument document;
            document.setHtml(label->text());
            texts << (Qt::mightBeRichText(label->text()) ? document.toPlainText() : label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
            texts << list->currentText();
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            texts << edit->text() << edit->placeholderText();
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            for (int i = 0; header->model() && i < header->count(); ++i)
                if (!header->isSectionHidden(i))
                    texts << header->model()->headerData(i, header->orientation()).toString();
        }
    }
    texts.removeAll(QString());
    return texts;
}

// Latin-letter words that are not file types, units, or part of one of the `names` (file
// names, the folder shown, proper names).
QStringList latinWords(const QStringList& texts, const QStringList& names) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    static const QStringList allowed{QStringLiteral("CSV"), QStringLiteral("PNG"),
                                     QStringLiteral("SVG"), QStringLiteral("TXT"),
                                     QStringLiteral("ms")};
    QStringList found;
    for (QString text : texts) {
        for (const QString& name : names) text.remove(name);
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QString w = it.next().captured();
            if (!allowed.contains(w, Qt::CaseInsensitive))
                found << w + QStringLiteral(" in ") + text;
        }
    }
    return found;
}

// Runs `open`, which shows a modal dialog and waits, and reads the dialog once it is up.
// Also gives the face the dialog draws in.
QStringList textsOfDialog(const std::function<void()>& open, QString& family) {
    QStringList texts;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        poll.stop();
        texts = visibleTexts(dialog);
        family = dialog->font().family();
        if (auto* asDialog = qobject_cast<QDialog*>(dialog)) asDialog->reject();
    });
    poll.start();
    open();
    return texts;
}

}  // namespace

class tst_ChineseDialogs : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void initTestCase() { QVERIFY(QtChinese::install()); }

    void everyDialogIsChinese_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("record to file") << 0;
        QTest::newRow("save picture") << 1;
        QTest::newRow("save monitor") << 2;
        QTest::newRow("append or replace") << 3;
        QTest::newRow("close while recording") << 4;
        QTest::newRow("clear") << 5;
        QTest::newRow("a box") << 6;
        QTest::newRow("about") << 7;
        QTest::newRow("open a recording") << 8;
    }

    void everyDialogIsChinese() {
        QFETCH(int, which);
        QtTrendDialogs trend;
        QtMessageBoxes boxes;
        const QString folder = dir_.path();
        const QString file = dir_.filePath(QStringLiteral("run.csv"));
        const std::vector<std::function<void()>> open{
            [&] { trend.recordingFile(nullptr, folder); },
            [&] { trend.imageFile(nullptr, folder); },
            [&] {
                askSaveFileName(nullptr, QStringLiteral("保存监视记录"),
                                dir_.filePath(QStringLiteral("监视记录.txt")),
                                QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
            },
            [&] { trend.askExisting(nullptr, file); },
            [&] { trend.askCloseWhileBusy(nullptr, true); },
            [&] { trend.confirmClear(nullptr); },
            [&] {
                boxes.show(QStringLiteral("串口未打开!"), QStringLiteral("TM48调试软件"),
                           MessageBoxes::Icon::Information);
            },
            [&] { boxes.show(About::text(), About::title(), MessageBoxes::Icon::Information); },
            [&] { trend.recordingToOpen(nullptr, folder); },
        };
        QString family;
        const QStringList texts = textsOfDialog(open[std::size_t(which)], family);
        QVERIFY(!texts.isEmpty());
        QCOMPARE(family, songFont(9).family());  // the panel's face
        if (qEnvironmentVariableIsSet("TM48_SHOW_TEXTS")) qInfo() << texts;
        // The product, the maker's page, and the names of Qt, the licence and the font's
        // makers are names, not words to translate.
        // Windows shows the folder with its own separators.
        const QStringList names{file,
                                QDir::toNativeSeparators(file),
                                folder,
                                QDir::toNativeSeparators(folder),
                                QStringLiteral("TM48"),
                                QStringLiteral("http://www.korvex.com"),
                                QStringLiteral("Qt"),
                                QStringLiteral("GPL-3.0-or-later"),
                                QStringLiteral("AR PL UMing CN"),
                                QStringLiteral("Arphic Technology Co., Ltd."),
                                QStringLiteral("Arphic Public License"),
                                QStringLiteral("Arne Goetje")};
        const QStringList latin = latinWords(texts, names);
        QVERIFY2(latin.isEmpty(), qPrintable(latin.join('\n') + "\n--- all:\n" + texts.join('\n')));
    }
};

static TestRegistration<tst_ChineseDialogs> registration;
#include "tst_ChineseDialogs.moc"
