#pragma once

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "AppSettings.h"
#include "ProductionServices.h"
#include "PtyModule.h"
#include "QtChinese.h"
#include "RecordingMessageBoxes.h"
#include "ScriptedFileDialogs.h"
#include "ScriptedTrendDialogs.h"
#include "cComm.h"
#include "frmMain.h"

// The tool as the user runs it, on the real serial layer, real timers and the real clock,
// with the virtual module on a pty pair behind one of its ports. Settings live in a
// temporary folder; only the message boxes are recorded instead of shown.
class ToolRig {
public:
    static constexpr const char* kApp = "tm48e2e";
    // A request's round trip takes about half a second (frame end, then the reply timer);
    // the rest is headroom for a loaded machine.
    static constexpr int kReplyWaitMs = 5000;

    ToolRig() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
        settings()->clear();
    }

    static AppSettings appSettings() { return AppSettings(QString::fromLatin1(kApp)); }
    static std::unique_ptr<QSettings> settings() { return appSettings().store(); }

    // Starts the module with `simArgs` and maps COM<comNumber> to its line. Call before load():
    // the port list is made when the window loads.
    bool startModule(const QStringList& simArgs, int comNumber = 1) {
        if (!module.start(simArgs)) return false;
        AppSettings settings = appSettings();
        module.mapPort(settings, comNumber);
        return true;
    }

    // Starts the module, shows the window and opens COM<comNumber> at `rate` through the port
    // panel. False with errorString() when a step fails.
    bool startOpen(const QStringList& simArgs, int rate, int comNumber = 1) {
        if (!settingsDir_.isValid()) {
            error_ = QStringLiteral("no temporary folder for the settings");
            return false;
        }
        if (!startModule(simArgs, comNumber)) {
            error_ = module.errorString();
            return false;
        }
        load().show();
        QCoreApplication::processEvents();
        if (!openPort(comNumber, QString::number(rate))) {
            error_ = QStringLiteral("the window could not open COM%1 on %2")
                         .arg(comNumber)
                         .arg(module.appEnd());
            return false;
        }
        return true;
    }
    QString errorString() const { return error_; }

    frmMain& load() {
        QtChinese::install();  // as main() does
        production_ = std::make_unique<ProductionServices>(appSettings(), boxes);
        frmMainServices services = production_->services();
        services.trendDialogs = &trendDialogs;
        services.files = &files;
        window_ = std::make_unique<frmMain>(services);
        return *window_;
    }

    frmMain& window() const { return *window_; }

    template <typename T>
    T* find(const QString& name) const {
        return window_->findChild<T*>(name);
    }
    void click(const char* name) const { find<QPushButton>(QString::fromLatin1(name))->click(); }

    // What a text box or a list shows; a list without a selection shows "".
    QString shown(const QString& name) const {
        if (auto* edit = find<QLineEdit>(name)) return edit->text();
        if (auto* list = find<QComboBox>(name))
            return list->currentIndex() < 0 ? QString() : list->currentText();
        return QStringLiteral("<no control %1>").arg(name);
    }
    // Types the text into a text box, or picks the list entry with that text (no entry when
    // the list has none such).
    void enter(const QString& name, const QString& text) const {
        if (auto* edit = find<QLineEdit>(name)) edit->setText(text);
        if (auto* list = find<QComboBox>(name)) list->setCurrentIndex(list->findText(text));
    }

    // Selects the port and the PC-side rate and presses "打开".
    bool openPort(int comNumber, const QString& rate) const {
        auto* ports = find<QComboBox>(QStringLiteral("ComboPort"));
        auto* rates = find<QComboBox>(QStringLiteral("Combt"));
        ports->setCurrentIndex(ports->findText(QStringLiteral("COM%1").arg(comNumber)));
        rates->setCurrentIndex(rates->findText(rate));
        click("cmdOpenPort");
        return window_->comm()->PortOpen();
    }

    QString monitor() const { return window_->ui().txtMonitor->toPlainText(); }
    int repliesLogged() const { return int(monitor().count(QStringLiteral("接收: "))); }

    // Clicks the button and waits until the window has taken and logged a reply.
    bool request(const char* button) const {
        const int before = repliesLogged();
        click(button);
        return QTest::qWaitFor([&] { return repliesLogged() > before; }, kReplyWaitMs);
    }

    // Whether the module logged exactly this frame as one request line.
    bool moduleReceived(const QString& frame) const {
        return module.moduleLog().split(QLatin1Char('\n')).contains(frame);
    }

    // For failure messages: what the tool and the module saw.
    QString trace() const {
        QString text = QStringLiteral("\n--- monitor:\n") + monitor() +
                       QStringLiteral("\n--- module log:\n") + module.moduleLog();
        for (const auto& box : boxes.shown) text += QStringLiteral("\n--- box: ") + box.text;
        return text;
    }

    PtyModule module;
    RecordingMessageBoxes boxes;
    ScriptedTrendDialogs trendDialogs;
    ScriptedFileDialogs files;

private:
    QTemporaryDir settingsDir_;
    std::unique_ptr<ProductionServices> production_;
    // Goes first: closing the window closes its port through the serial library.
    std::unique_ptr<frmMain> window_;
    QString error_;
};

// "--hold --ch1 25.3" -> {"--hold", "--ch1", "25.3"}
inline QStringList simArgs(const char* text) {
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
