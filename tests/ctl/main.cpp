/*
 * Runs the registered tests under a QCoreApplication, exiting 1 on any positive result.
 */
#include <QCoreApplication>

#include "TestRegistry.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return runRegisteredTests(argc, argv) > 0 ? 1 : 0;
}
