/*
 * Runs FirewallException against a fake firewall that records rules and can refuse a named method.
 * The system version set by a test selects the interface: firewall rules by default, the older
 * list of authorised applications for XP and Server 2003, or none at all. The helpers add, remove
 * and query act on one program path, and query turns the outcome into a word or an error number.
 */
#include "export/common/security/FirewallException.h"

#include "export/common/system/Com.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/FakeFirewall.h"

namespace pyx::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Rule = FakeFirewall::Rule;

const std::wstring program = L"C:\\Suite\\hub.exe";
// Major version, minor version and service pack: this is Windows XP with Service Pack 2, the first
// XP with this firewall interface.
const OsVersion xpWithFirewall(5, 1, 2);

class Firewall : public ComponentTest {
protected:
    // The body runs while the fake is still alive, and fails a test that leaves any of the fake's
    // objects unreleased.
    ~Firewall() override { EXPECT_EQ(firewall.objectsAlive, 0); }

    static std::uint32_t add(bool enabled = true) {
        return FirewallException::addRule(program, L"Model", enabled);
    }
    static std::uint32_t remove() { return FirewallException::removeRules(program); }

    static std::string query() {
        // Both start as true, so a failing query that does not reset them shows up as "outputs
        // left set".
        bool enabled = true;
        bool exists = true;
        if (const std::uint32_t error = FirewallException::queryRule(program, enabled, exists))
            return (enabled || exists ? "outputs left set, error " : "error ") + std::to_string(error);
        return !exists ? "absent" : enabled ? "enabled" : "disabled";
    }

    FakeFirewall firewall;
};

TEST_F(Firewall, AddsARuleForEverythingThoughItsPortsAreRefused) {
    EXPECT_TRUE(FirewallException::isAvailable());
    EXPECT_EQ(add(), 0u);
    EXPECT_THAT(firewall.rules, ElementsAre(Rule{.name = L"Model",
                                                 .program = program,
                                                 .enabled = true,
                                                 .description = L"Model",
                                                 .interfaceTypes = L"ALL",
                                                 .profiles = 0x7FFFFFFF,
                                                 .allows = true}));
}

TEST_F(Firewall, FindsAndRemovesTheRulesOfTheProgramAlone) {
    const Rule portRule{.name = L"No program", .enabled = true};
    // This path begins with the whole path of the program, so a comparison by prefix would wrongly
    // match it.
    const Rule otherRule{.name = L"Other", .program = L"C:\\Suite\\hub.exe2", .enabled = true};
    // The middle rule names the same program in other letter case but covers TCP only. It is not
    // enough for query, which says absent, yet remove takes it away with the rest.
    firewall.rules = {portRule, {L"TCP only", L"c:\\suite\\HUB.EXE", true, IPPROTO_TCP}, otherRule};
    EXPECT_EQ(query(), "absent");

    add(false);
    EXPECT_EQ(query(), "disabled");
    add(true);
    add(false);
    // After adds with false, true and false, the enabled one decides the answer, although a
    // disabled one came last.
    EXPECT_EQ(query(), "enabled");

    EXPECT_EQ(remove(), 0u);
    // An empty path must not match portRule, whose program is empty too.
    EXPECT_EQ(FirewallException::removeRules(L""), 0u);
    EXPECT_THAT(firewall.rules, ElementsAre(portRule, otherRule));
}

TEST_F(Firewall, NeverAddsAHalfMadeRule) {
    for (const char* method :
         {"get_Rules", "get_CurrentProfileTypes", "put_ApplicationName", "put_Enabled", "Add"}) {
        firewall.denied = method;
        EXPECT_EQ(add(), ERROR_GEN_FAILURE) << method;
    }
    // Checked once after the loop, since a rule left behind by any of the five failures would
    // still be here.
    EXPECT_THAT(firewall.rules, IsEmpty());
}

TEST_F(Firewall, RulesThatCannotBeReadOrRemovedAreAFailure) {
    // One rule has to exist, or the enumeration would never get as far as reading an application
    // name.
    add();
    for (const char* method : {"get_Rules", "get__NewEnum", "Next", "get_ApplicationName"}) {
        firewall.denied = method;
        // 31 is ERROR_GEN_FAILURE, the same code that remove gives.
        EXPECT_EQ(query(), "error 31") << method;
        EXPECT_EQ(remove(), ERROR_GEN_FAILURE) << method;
    }
    firewall.denied = "Remove";
    EXPECT_EQ(remove(), ERROR_GEN_FAILURE);
}

TEST_F(Firewall, LeavesTheCallersApartmentAsItWas) {
    {
        const Apartment callers;
        EXPECT_EQ(add(), 0u);
        // RPC_E_CHANGED_MODE shows that the thread is still in the apartment that its caller
        // chose. A call that fails this way needs no CoUninitialize.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    }
    // S_OK, not S_FALSE, proves that nothing left COM initialised on this thread.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_TRUE(FirewallException::isAvailable());
    // In a multithreaded apartment the rules cannot be used and each operation fails, while the
    // older interface below still works.
    EXPECT_EQ(add(), ERROR_GEN_FAILURE);
    EXPECT_EQ(query(), "error 31");
    EXPECT_EQ(remove(), ERROR_GEN_FAILURE);

    OsVersion::getInstance() = xpWithFirewall;
    EXPECT_EQ(add(), 0u);
    CoUninitialize();
}

TEST_F(Firewall, SystemsWithoutOneAreNotAsked) {
    // Windows 2000, XP with Service Pack 1, and Server 2003 without a service pack.
    for (const OsVersion& system : {OsVersion(5, 0, 4), OsVersion(5, 1, 1), OsVersion(5, 2, 0)}) {
        OsVersion::getInstance() = system;
        EXPECT_FALSE(FirewallException::isAvailable());
        EXPECT_EQ(add(), ERROR_NOT_SUPPORTED);
        EXPECT_EQ(query(), "error 50");
        EXPECT_EQ(remove(), ERROR_NOT_SUPPORTED);
    }
    // The version alone must settle it, before any COM object is made.
    EXPECT_EQ(firewall.objectsMade, 0);
}

TEST_F(Firewall, BeforeVistaTheProgramIsAnAuthorisedApplication) {
    for (const auto& [system, enabled] : {std::pair(xpWithFirewall, true), {OsVersion(5, 2, 1), false}}) {
        OsVersion::getInstance() = system;
        EXPECT_EQ(query(), "absent");
        EXPECT_EQ(add(enabled), 0u);
        EXPECT_THAT(firewall.applications, ElementsAre(Rule{L"Model", program, enabled}));
        EXPECT_EQ(query(), enabled ? "enabled" : "disabled");
        EXPECT_EQ(remove(), 0u);
        EXPECT_THAT(firewall.applications, IsEmpty());
    }

    FirewallException::addRule(L"", L"Own", true);
    // An empty program stands for the running executable, which here is the test itself.
    EXPECT_TRUE(firewall.applications.at(0).program.ends_with(L"\\zt__common_tests.exe"));
}

TEST_F(Firewall, BeforeVistaFailuresKeepTheirCodes) {
    OsVersion::getInstance() = xpWithFirewall;
    firewall.denied = "get_CurrentProfile";
    EXPECT_FALSE(FirewallException::isAvailable());
    EXPECT_EQ(add(), ERROR_INTERNAL_ERROR);
    // 1359 is ERROR_INTERNAL_ERROR. Here query passes on the code that add gives, whereas for the
    // failures below it answers with 31.
    EXPECT_EQ(query(), "error 1359");

    firewall.denied = "get_AuthorizedApplications";
    EXPECT_EQ(add(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(remove(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(query(), "error 31");
    firewall.denied = "Item";
    EXPECT_EQ(query(), "error 31");
}

} // namespace
} // namespace pyx::test
