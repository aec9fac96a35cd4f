// A reference between the empty window and the tool: the same window with one line of Chinese
// in the tool's Song face, to show what drawing any Chinese text costs at start-up. Prints
// launch-to-first-frame time and memory as the other start-up programs do, then quits.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstdio>

#include "BenchCommon.h"
#include "FirstFrame.h"
#include "UiFont.h"

namespace {
constexpr int kWidth = 686;
constexpr int kHeight = 529;
constexpr double kPointSize = 14.25;
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(kWidth, kHeight);
    QLabel line(QStringLiteral("TM48 调试软件 实时温度 偏移值设置 传感器类型设置"), &window);
    line.setFont(songFont(kPointSize));
    line.adjustSize();
    bench::FirstFrame firstFrame(&window, [] {
        bench::printStartup();
        QCoreApplication::quit();
    });
    window.show();
    return app.exec();
}
