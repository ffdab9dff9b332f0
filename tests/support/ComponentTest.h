#pragma once

#include "export/common/log/Logger.h"
#include "export/common/network/IpLibrary.h"
#include "export/common/network/NameCache.h"
#include "export/common/settings/Localize.h"
#include "export/common/system/OsVersion.h"
#include "framework/commands/InterpreterManager.h"
#include "tests/support/PrivateRegistry.h"
#include "tests/support/TestBed.h"

#include <gmock/gmock.h>

namespace pyx::test {

/// The ground that start-up lays for every class: the edition, a private registry, the logger.
/// A test may change the system's version and the entries of `ip()`; both are put back.
class ComponentTest : public testing::Test {
protected:
    ComponentTest() {
        Localize::createInstance(nullptr);
        Logger::createInstance();
    }

    ~ComponentTest() override {
        InterpreterManager::destroyInstance();
        NameCache::destroyInstance();
        IpLibrary::destroyInstance();
        Logger::destroyInstance();
        Localize::destroyInstance();
        OsVersion::getInstance() = OsVersion();
    }

    void listNpaInterpreter() {
        registry.set(localKey + "Interpreters", "NPA", (programFolder() / "ZT__npa.dll").string());
    }

    PrivateRegistry registry;
};

} // namespace pyx::test
