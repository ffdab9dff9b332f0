#include "export/common/system/OsVersion.h"
#include "export/common/text/Text.h"
#include "tests/support/FakeFirewall.h"
#include "tests/system/SystemTest.h"

namespace pyx::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Rule = FakeFirewall::Rule;

/// The module is loaded, but not initialised.
class HubServiceRule : public testing::Test {
protected:
    HubServiceRule() {
        registry.turnLogOn();
        registry.set(localKey + "Runtime", "DefaultModelName", "Model 7");
    }

    const std::string path = getSystemDirectory() + "\\zt__hubsvc.exe";
    const Rule disabledRule{L"Earlier", toWideString(path)};
    PrivateRegistry registry;
    FakeFirewall firewall;
    Module module;
};

TEST_F(HubServiceRule, IsAddedOnceAtStartUpAndRemovedAtUninstall) {
    EXPECT_EQ(module.initialize(), 0u);
    EXPECT_EQ(module.initialize(), 0u);
    ASSERT_EQ(firewall.rules.size(), 1u);
    EXPECT_EQ(firewall.rules[0].name, L"Model 7");
    EXPECT_EQ(firewall.rules[0].program, toWideString(path));
    EXPECT_TRUE(firewall.rules[0].enabled);

    EXPECT_EQ(module.uninstall(), 0u);
    EXPECT_THAT(firewall.rules, IsEmpty());
    EXPECT_EQ(module.uninstall(), 0u);

    EXPECT_THAT(registry.log(),
                testing::AllOf(HasSubstr("  Firewall exception not found. Adding it. Path: " + path),
                               HasSubstr("  Firewall exception exists and is already enabled"),
                               HasSubstr("  Deleting firewall exception."),
                               HasSubstr("  No firewall exception found.")));
}

TEST_F(HubServiceRule, StaysDisabled) {
    firewall.rules = {disabledRule};
    EXPECT_EQ(module.initialize(), 0u);
    EXPECT_THAT(firewall.rules, ElementsAre(disabledRule));
    EXPECT_THAT(registry.log(), HasSubstr("  Firewall exception exists but is not enabled!"));
}

TEST_F(HubServiceRule, IsNotAddedBlindlyAndNeverStopsTheStartUp) {
    for (const char* method : {"get_CurrentProfile", "get__NewEnum", "Add"}) {
        firewall.denied = method;
        EXPECT_EQ(module.initialize(), 0u) << method;
    }
    firewall.denied.clear();
    registry.remove(localKey + "Runtime");
    EXPECT_EQ(module.initialize(), 0u);

    EXPECT_THAT(firewall.rules, IsEmpty());
    EXPECT_THAT(registry.log(),
                HasSubstr("  vnDefModelName not found in registry.  Not adding FW exception."));
}

TEST_F(HubServiceRule, IsRemovedByAModuleThatIsNotRunning) {
    const auto uninstall = [&] {
        firewall.rules = {disabledRule};
        const std::string log = registry.log();
        EXPECT_EQ(module.uninstall(), 0u);
        EXPECT_THAT(firewall.rules, IsEmpty());
        EXPECT_EQ(firewall.objectsAlive, 0);
        module.install();
        EXPECT_EQ(registry.log(), log) << "a logger was left behind";
    };
    uninstall();
    EXPECT_EQ(module.initialize(), 0u);
    module.uninitialize();
    uninstall();
}

} // namespace
} // namespace pyx::test
