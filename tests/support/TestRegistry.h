#pragma once

#include <QCoreApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

// Lets one test executable run several QtTest classes: each file registers its class, and
// runRegisteredTests() runs them all and adds up the failures.
inline std::vector<std::function<int(int, char**)>>& registeredTests()
{
    static std::vector<std::function<int(int, char**)>> tests;
    return tests;
}

template <typename T>
struct TestRegistration {
    TestRegistration()
    {
        registeredTests().push_back([](int argc, char** argv) {
            T test;
            return QTest::qExec(&test, argc, argv);
        });
    }
};

inline int runRegisteredTests(int argc, char** argv)
{
    int failures = 0;
    for (auto& run : registeredTests())
        failures += run(argc, argv);
    return failures;
}
