/*
 * Throws three kinds of exception from inside a connection stack and checks that the caller gets a
 * status code or a null layer instead. One table of failures drives both tests: in the first a
 * device below the guarded layer throws during each operation, in the second a factory throws
 * while a stack is being built. The connection manager and the factory manager are shared
 * instances, so they are destroyed between tests, and the factory manager also between rounds.
 */
#include "ip1/connections/Ip1ConnectionManager.h"
#include "ip1/connections/core/Ip1ConnectionFactoryManager.h"
#include "ip1/connections/core/Ip1Protocol.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/connections/core/Names.h"
#include "ip1/entry/factories/StackBuilder.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/Module.h"
#include "tests/support/RecordingLayer.h"

#include <functional>

namespace pyx::test {
namespace {

/// Whatever a layer throws, deep in a stack or while the stack is made, must stop before the host.
class Guard : public ComponentTest {
protected:
    ~Guard() override {
        Ip1ConnectionManager::destroyInstance();
        Ip1ConnectionFactoryManager::destroyInstance();
    }
};

struct Failure {
    const char* what;
    std::function<void()> raise;
    std::uint32_t code;
};

// An error that carries a code keeps it, std::bad_alloc is mapped to the out-of-memory code, and a
// value that is no std::exception at all, such as an int, ends as ERROR_INTERNAL_ERROR.
const Failure failures[] = {
    {"a system error", [] { THROW_WIN32("below the top", ERROR_BAD_NETPATH); }, ERROR_BAD_NETPATH},
    {"no memory", [] { throw std::bad_alloc(); }, ERROR_NOT_ENOUGH_MEMORY},
    {"anything else", [] { throw 42; }, ERROR_INTERNAL_ERROR},
};

/// Throws when a walk reaches the device.
struct ThrowingVisitor : Ip1Visitor {
    explicit ThrowingVisitor(const Failure& failure) : failure(failure) {}
    void doAtAdapter(Connectable&, Connectable*) override { failure.raise(); }
    const Failure& failure;
};

TEST_F(Guard, WhatALayerBelowTheTopThrowsReachesTheHostAsItsCode) {
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.what);
        RecordingLayer host, device;
        Guarded<Ip1Protocol> top;
        link({&host, &top, &device});
        // The comma only gives the lambda the return type that onOpen needs; raise() throws, so
        // the 0 is never returned.
        device.onOpen = [&] { return failure.raise(), 0u; };
        device.onClose = [&] { return failure.raise(), 0u; };
        device.onWrite = [&](Data&) { failure.raise(); };

        EXPECT_EQ(top.open(), failure.code);
        Data job("job");
        top.doWrite(job);
        EXPECT_EQ(job.getStatus(), failure.code);
        ThrowingVisitor visitor(failure);
        // With the host marked as the layer visited last, the walk goes on downwards to the
        // device, where doAtAdapter throws.
        visitor.setLastVisited(&host);
        top.doAccept(visitor);
        EXPECT_EQ(visitor.getStatus(), failure.code);
        EXPECT_EQ(top.close(), failure.code);
    }
}

/// Fails to build each stack that it is asked for.
struct ThrowingFactory : ConnectionFactory {
    explicit ThrowingFactory(const Failure& failure) : failure(failure) {
        Ip1ConnectionFactoryManager::getInstance().registerFactory(names::configurationConnection, this);
    }
    Connectable* doMake(Connectable*, const std::string&, const std::string&) override {
        failure.raise();
        // Not reached, since each entry of the table throws.
        return nullptr;
    }
    // Releasing the null layer must not come back to the factory, which never made anything.
    void doUnMake(Connectable*) override { ADD_FAILURE() << "nothing was made"; }
    const Failure& failure;
};

TEST_F(Guard, AFactoryThatThrowsGivesTheNullLayer) {
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.what);
        const ThrowingFactory factory(failure);
        RecordingLayer host;
        Ip1ConnectionManager& connections = Ip1ConnectionManager::getInstance();
        Connectable* top =
            connections.doGetConnection(&host, elements({{"Address", "198.51.100.2"}}), "configuration");
        // The host gets a layer that it can call, not a null pointer; that layer refuses to open.
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->getName(), "null");
        EXPECT_EQ(top->open(), ERROR_INVALID_HANDLE);
        connections.doReleaseConnection(top);
        // The manager was given a pointer to this round's factory, which goes out of scope here.
        // Destroying the manager drops the registration before the next round adds its own.
        Ip1ConnectionFactoryManager::destroyInstance();
    }
}

} // namespace
} // namespace pyx::test
