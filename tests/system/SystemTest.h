#pragma once

#include "tests/support/Module.h"
#include "tests/support/PrivateRegistry.h"
#include "tests/support/SimulatedDevice.h"

#include <gmock/gmock.h>

namespace pyx::test {

/// The built module, installed as the suite installs it, and initialised. Settings that start-up reads
/// go into the constructor of a derived fixture, or before a restart().
class SystemTest : public testing::Test {
protected:
    SystemTest() {
        registry.set(localKey + "Interpreters", "NPA", (Module::folder() / "ZT__npa.dll").string());
    }

    void SetUp() override { ASSERT_EQ(module.initialize(), 0u); }

    void restart() {
        module.uninitialize();
        ASSERT_EQ(module.initialize(), 0u);
    }

    PrivateRegistry registry;
    Module module;
};

} // namespace pyx::test
