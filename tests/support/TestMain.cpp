#include <QApplication>

#include "TestRegistry.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return runRegisteredTests(argc, argv) > 0 ? 1 : 0;
}
