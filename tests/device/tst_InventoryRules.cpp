// The rates an inventory across every rate asks: the module's, in its list's order, each one a
// port can be set to, and the rate of each list position.
#include <QtTest>
#include <set>

#include "CodeLists.h"
#include "InventoryRules.h"
#include "TestRegistry.h"

using namespace device;

namespace {
// A port that runs at the usual rates up to 57600 but at neither 56000 nor 115200.
bool slowPort(std::int32_t rate) {
    static const std::set<std::int32_t> kRates{300,  600,   1200,  2400, 4800,
                                               9600, 19200, 38400, 57600};
    return kRates.count(rate) != 0;
}
bool anyRate(std::int32_t) {
    return true;
}
bool noRate(std::int32_t) {
    return false;
}
}  // namespace

class tst_InventoryRules : public QObject {
    Q_OBJECT

private slots:
    void reachableRatesFollowThePort() {
        QCOMPARE(
            InventoryRules::reachableRates(slowPort),
            (std::vector<std::int32_t>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600}));
        QCOMPARE(InventoryRules::reachableRates(anyRate),
                 (std::vector<std::int32_t>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000,
                                            56000, 57600, 115200}));
        QVERIFY(InventoryRules::reachableRates(noRate).empty());
    }

    void ratesOfPositions() {
        QCOMPARE(rateOfPosition(0), 300);
        QCOMPARE(rateOfPosition(kSubstituteBaudPosition), 9600);
        QCOMPARE(rateOfPosition(kUnusableBaudPosition), 43000);
        QCOMPARE(rateOfPosition(entryCount(CodeList::Baud) - 1), 115200);
        QCOMPARE(rateOfPosition(-1), 0);
        QCOMPARE(rateOfPosition(entryCount(CodeList::Baud)), 0);
    }
};

static TestRegistration<tst_InventoryRules> registration;

#include "tst_InventoryRules.moc"
