#include "ip1/connections/Ip1ConnectionManager.h"
#include "ip1/connections/core/Ip1ConnectionFactoryManager.h"
#include "ip1/connections/core/Names.h"
#include "ip1/connections/teoj/Ip1TeojSingleton.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/Module.h"
#include "tests/support/RecordingLayer.h"

#include <future>

namespace pyx::test {
namespace {

constexpr char slowName[] = "slow.test";

/// Holds up every look-up of the slow name until it is opened.
class SlowLookUps {
public:
    SlowLookUps() {
        gate_ = opener_.get_future().share();
        entered_ = &entered;
        real_ = std::exchange(ip().getaddrinfo, &lookUp);
    }
    ~SlowLookUps() { open(); }

    void open() {
        if (!open_)
            opener_.set_value();
        open_ = true;
    }

    Inbox<bool> entered;

private:
    static int WSAAPI lookUp(const char* node, const char* service, const addrinfo* hints, addrinfo** found) {
        if (node && std::string_view(node) == slowName) {
            const std::shared_future<void> gate = gate_;
            entered_->add(true);
            gate.wait();
        }
        return real_(node, service, hints, found);
    }

    static inline decltype(&::getaddrinfo) real_;
    static inline Inbox<bool>* entered_;
    static inline std::shared_future<void> gate_;
    std::promise<void> opener_;
    bool open_ = false;
};

/// Builds a stack of one layer for each request, after looking its address up, as the module's factories do.
struct LookingUpFactory : ConnectionFactory {
    LookingUpFactory() { Ip1ConnectionFactoryManager::getInstance().registerFactory(name, this); }

    Connectable* doMake(Connectable* upper, const std::string&, const std::string& transportString) override {
        NameCache::getInstance().resolve(findString(transportString, vars::address).value_or(""));
        ++made;
        auto* top = new RecordingLayer;
        top->setName(name);
        top->setSide(Connectable::sideA, upper);
        return top;
    }
    void doUnMake(Connectable* top) override { delete top; }

    static constexpr const char* name = names::configurationConnection;
    std::atomic<int> made = 0;
};

class SharedConnections : public ComponentTest {
protected:
    ~SharedConnections() override {
        Ip1TeojSingleton::destroyInstance();
        Ip1ConnectionManager::destroyInstance();
        Ip1ConnectionFactoryManager::destroyInstance();
    }

    Connectable* get(RecordingLayer& host, const std::string& address) {
        return manager.doGetConnection(&host, elements({{"Address", address}}), names::configuration);
    }

    LookingUpFactory factory;
    Ip1ConnectionManager& manager = Ip1ConnectionManager::getInstance();
    RecordingLayer host, otherHost;
};

TEST_F(SharedConnections, ANameThatIsSlowToLookUpHoldsUpNobodyElse) {
    std::future<Connectable*> slow, alsoSlow;
    std::future<TeojListener> slowJob;
    SlowLookUps lookUps; // after the futures, so that a failure opens it before they are waited for
    slow = std::async(std::launch::async, [&] { return get(host, slowName); });
    slowJob = std::async(std::launch::async, [] {
        return Ip1TeojSingleton::getInstance().registerJob(1, elements({{"Address", slowName}}));
    });
    lookUps.entered.await(2);
    alsoSlow = std::async(std::launch::async, [&] { return get(otherHost, slowName); });

    auto others = std::async(std::launch::async, [&] {
        Connectable* top = get(otherHost, "198.51.100.2");
        EXPECT_EQ(get(otherHost, "198.51.100.2"), top);
        Ip1TeojSingleton::getInstance().registerJob(2, elements({{"Address", "198.51.100.2"}}));
        manager.doReleaseConnection(top);
        manager.doReleaseConnection(top);
    });
    EXPECT_EQ(others.wait_for(patience), std::future_status::ready);

    lookUps.open();
    slowJob.get();
    Connectable* const top = slow.get();
    EXPECT_EQ(alsoSlow.get(), top) << "the second caller shares the stack that the first one built";
    EXPECT_EQ(host.getSide(Connectable::sideA), top);
    EXPECT_EQ(lookUps.entered.all().size(), 2u);
    EXPECT_EQ(factory.made, 2);
    manager.doReleaseConnection(top);
    manager.doReleaseConnection(top);
}

TEST_F(SharedConnections, TheFirstJobGivesTheListenersFactoryItsDeviceLookedUpAlready) {
    // Where the computer lists no adapter, that factory looks the device up, and the manager holds still.
    struct RecordingFactory : ConnectionFactory {
        Connectable* doMake(Connectable*, const std::string&, const std::string& transportString) override {
            requests.push_back(transportString);
            return nullptr;
        }
        void doUnMake(Connectable*) override {}
        std::vector<std::string> requests;
    } listeners;
    Ip1ConnectionFactoryManager::getInstance().registerFactory(names::teojAlertConnection, &listeners);

    Ip1TeojSingleton::getInstance().registerJob(1, elements({{"Address", "devices.test"}}));
    EXPECT_THAT(listeners.requests, testing::ElementsAre(elements({{"Address", "198.51.100.2"}})));
}

} // namespace
} // namespace pyx::test
