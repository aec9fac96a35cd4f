#pragma once

class QAction;
class QMainWindow;
class QMenu;

// The main window's menu bar with its menus and commands; every objectName is set. Behaviour
// lives in frmMain.
struct MainMenuUi {
    // Builds the bar on the window. Alt and the underlined letter open each menu.
    void setupUi(QMainWindow* window);

    QMenu *menuFile, *menuTools, *menuHelp;
    QAction *actionSaveMonitor, *actionTimestamps, *actionSaveProfile, *actionLoadProfile,
        *actionExit;
    QAction *actionTrend, *actionInventory;
    QAction* actionAbout;
};
