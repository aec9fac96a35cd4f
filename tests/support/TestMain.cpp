// The main() of every test executable that runs several registered QtTest classes. A test of
// the window layer gets a QApplication; one that links no widgets gets a QCoreApplication.
#ifdef QT_WIDGETS_LIB
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "TestRegistry.h"

int main(int argc, char** argv) {
    TestApplication app(argc, argv);
    return runRegisteredTests(argc, argv) > 0 ? 1 : 0;
}
