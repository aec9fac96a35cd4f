#include "MainMenuUi.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>

namespace {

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
    QMenuBar* bar = window->menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));

    menuFile = menu(bar, "menuFile", QStringLiteral("文件(&F)"));
    actionSaveMonitor = action(menuFile, "actionSaveMonitor", QStringLiteral("保存监视记录(&S)…"));
    actionTimestamps = action(menuFile, "actionTimestamps", QStringLiteral("时间戳(&T)"));
    actionTimestamps->setCheckable(true);
    menuFile->addSeparator();
    actionExit = action(menuFile, "actionExit", QStringLiteral("退出(&X)"));

    menuTools = menu(bar, "menuTools", QStringLiteral("工具(&T)"));
    actionTrend = action(menuTools, "actionTrend", QStringLiteral("实时曲线(&R)…"));
    actionTrend->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));

    menuHelp = menu(bar, "menuHelp", QStringLiteral("帮助(&H)"));
    actionAbout = action(menuHelp, "actionAbout", QStringLiteral("关于(&A)"));
}
