#include "MainMenuUi.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include "UiFont.h"

namespace {

// The menus speak Chinese in the panel's face, at the size of its small texts. Left to the
// system's face, their characters would come from whatever Chinese face the font matcher
// falls back on, which costs the start-up tens of megabytes of font where one is installed
// and draws nothing where none is.
constexpr double kMenuPt = 9;

QMenu* menu(QMenuBar* bar, const char* name, const QString& title) {
    QMenu* m = bar->addMenu(title);
    m->setObjectName(QString::fromLatin1(name));
    return m;
}

QAction* action(QMenu* menu, const char* name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

}  // namespace

void MainMenuUi::setupUi(QMainWindow* window) {
    // A menu is a window of its own and inherits no font. Every menu gets the face: ours, the
    // bar's own menu of entries that do not fit, which comes with the bar, and the text fields'
    // context menus.
    QApplication::setFont(songFont(kMenuPt), "QMenu");
    QMenuBar* bar = window->menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    bar->setFont(songFont(kMenuPt));

    menuFile = menu(bar, "menuFile", QStringLiteral("文件(&F)"));
    actionSaveMonitor = action(menuFile, "actionSaveMonitor", QStringLiteral("保存监视记录(&S)…"));
    actionTimestamps = action(menuFile, "actionTimestamps", QStringLiteral("时间戳(&T)"));
    actionTimestamps->setCheckable(true);
    menuFile->addSeparator();
    actionSaveProfile = action(menuFile, "actionSaveProfile", QStringLiteral("保存模块配置(&P)…"));
    actionLoadProfile = action(menuFile, "actionLoadProfile", QStringLiteral("载入模块配置(&L)…"));
    menuFile->addSeparator();
    actionExit = action(menuFile, "actionExit", QStringLiteral("退出(&X)"));

    menuTools = menu(bar, "menuTools", QStringLiteral("工具(&T)"));
    actionTrend = action(menuTools, "actionTrend", QStringLiteral("实时曲线(&R)…"));
    actionTrend->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    actionInventory = action(menuTools, "actionInventory", QStringLiteral("总线清单(&B)…"));

    menuHelp = menu(bar, "menuHelp", QStringLiteral("帮助(&H)"));
    actionAbout = action(menuHelp, "actionAbout", QStringLiteral("关于(&A)"));
}
