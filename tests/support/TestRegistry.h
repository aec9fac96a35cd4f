#pragma once

#include <QCoreApplication>
#include <QTest>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// Lets one test executable run several QtTest classes: each file registers its class, and
// runRegisteredTests() runs them all and adds up the failures. A first argument naming a class
// (e.g. "tst_Scan") runs that class alone, with the remaining arguments.
struct RegisteredTest {
    const char* className;
    std::function<int(int, char**)> run;
};

inline std::vector<RegisteredTest>& registeredTests() {
    static std::vector<RegisteredTest> tests;
    return tests;
}

template <typename T>
struct TestRegistration {
    TestRegistration() {
        registeredTests().push_back({T::staticMetaObject.className(), [](int argc, char** argv) {
                                         T test;
                                         return QTest::qExec(&test, argc, argv);
                                     }});
    }
};

inline int runRegisteredTests(int argc, char** argv) {
    if (argc > 1) {
        for (auto& test : registeredTests()) {
            if (std::strcmp(argv[1], test.className) == 0) {
                argv[1] = argv[0];
                return test.run(argc - 1, argv + 1);
            }
        }
    }
    int failures = 0;
    for (auto& test : registeredTests()) failures += test.run(argc, argv);
    return failures;
}
