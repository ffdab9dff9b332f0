#include "export/common/threads/KernelObjects.h"
#include "ip1/connections/Ip1ConnectionManager.h"
#include "ip1/connections/core/Ip1ConnectionFactoryManager.h"
#include "ip1/connections/core/Ip1Visitor.h"
#include "ip1/connections/core/Names.h"
#include "ip1/connections/teoj/Ip1TeojSingleton.h"
#include "ip1/entry/factories/StackBuilder.h"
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
    // A name that does not resolve comes as a failed look-up gives it, which the factory looks up no more.
    struct RecordingFactory : ConnectionFactory {
        Connectable* doMake(Connectable*, const std::string&, const std::string& transportString) override {
            requests.push_back(transportString);
            return nullptr;
        }
        void doUnMake(Connectable*) override {}
        std::vector<std::string> requests;
    } listeners;
    Ip1ConnectionFactoryManager::getInstance().registerFactory(names::teojAlertConnection, &listeners);
    SlowLookUps lookUps;
    lookUps.open();

    const struct {
        const char* name;
        const char* lookedUp;
    } cases[] = {{"devices.test", "198.51.100.2"}, {slowName, ""}};
    for (const auto& [name, lookedUp] : cases) {
        SCOPED_TRACE(name);
        Ip1TeojSingleton::destroyInstance(); // so that each is the first job
        listeners.requests.clear();
        Ip1TeojSingleton::getInstance().registerJob(1, elements({{"Address", name}}));
        EXPECT_THAT(listeners.requests, testing::ElementsAre(elements({{"Address", lookedUp}})));
    }
    EXPECT_EQ(lookUps.entered.all().size(), 1u);
}

/// Builds stacks of one layer, in which an open, a write or a walk stays until the test lets it go. It takes
/// a stack down without deleting it and notes what the stack was like then, so that a stack deleted too
/// early shows as a note rather than as a crash.
struct HoldingFactory : ConnectionFactory {
    using Top = Guarded<RecordingLayer>;
    struct Deletion {
        int callsInside;
        bool closed;
        bool operator==(const Deletion&) const = default;
        friend void PrintTo(const Deletion& deletion, std::ostream* out) {
            *out << deletion.callsInside << " calls inside, " << (deletion.closed ? "closed" : "open");
        }
    };

    HoldingFactory() { Ip1ConnectionFactoryManager::getInstance().registerFactory(name, this); }

    Connectable* doMake(Connectable* upper, const std::string&, const std::string&) override {
        Top& top = *tops.emplace_back(std::make_unique<Top>());
        top.setName(name);
        top.setSide(Connectable::sideA, upper);
        top.onOpen = [this] {
            if (holdOpens)
                hold();
            return 0u;
        };
        top.onWrite = [this](Data&) { hold(); };
        top.onClose = [this] { return closed.set(), 0u; };
        return &top;
    }
    void doUnMake(Connectable*) override {
        deletions.add({inside.load(), closed.wait(0)});
        letGo.set(); // a call that is still held must not keep the test waiting
    }

    void hold() {
        ++inside;
        entered.add(true);
        letGo.wait(static_cast<std::uint32_t>(std::chrono::milliseconds(patience).count()));
        --inside;
    }

    static constexpr const char* name = names::configurationConnection;
    std::vector<std::unique_ptr<Top>> tops; // made on the test's thread
    bool holdOpens = false;                 // set on the test's thread
    std::atomic<int> inside = 0;
    Inbox<bool> entered;
    Inbox<Deletion> deletions;
    Event letGo{Event::manualReset}, closed{Event::manualReset};
};

struct HoldingVisitor : Ip1Visitor {
    explicit HoldingVisitor(HoldingFactory& factory) : factory(factory) {}
    void doAtAdapter(Connectable&, Connectable*) override { factory.hold(); }
    HoldingFactory& factory;
};

class LastRelease : public ComponentTest {
protected:
    ~LastRelease() override {
        Ip1ConnectionManager::destroyInstance();
        Ip1ConnectionFactoryManager::destroyInstance();
    }

    Connectable* get() {
        return manager.doGetConnection(&host, elements({{"Address", "198.51.100.2"}}), names::configuration);
    }

    HoldingFactory factory;
    Ip1ConnectionManager& manager = Ip1ConnectionManager::getInstance();
    RecordingLayer host;
};

TEST_F(LastRelease, ClosesTheStackAndDeletesItOnlyOnceTheHostsCallsUnderWayHaveReturned) {
    const struct {
        const char* call;
        bool opened; // else the call is the first open
        std::function<void(Connectable&)> make;
    } cases[] = {
        {"a walk", true,
         [&](Connectable& top) {
             HoldingVisitor visitor(factory);
             visitor.setLastVisited(&host);
             top.doAccept(visitor);
         }},
        {"a write", true,
         [](Connectable& top) {
             Data job("job");
             top.doWrite(job);
         }},
        {"an open", false, [](Connectable& top) { EXPECT_EQ(top.open(), 0u); }},
    };
    for (std::size_t round = 0; const auto& [call, opened, make] : cases) {
        SCOPED_TRACE(call);
        factory.letGo.reset();
        factory.closed.reset();
        Connectable* top = get();
        if (opened) {
            ASSERT_EQ(top->open(), 0u);
        }
        factory.holdOpens = !opened;
        auto underWay = std::async(std::launch::async, [&run = make, top] { run(*top); });
        factory.entered.await(round + 1);

        // A walk or a write does not hold the release up; an open holds the layer's open lock until it ends.
        auto release = std::async(std::launch::async, [&, top] { manager.doReleaseConnection(top); });
        if (opened) {
            release.get();
            EXPECT_TRUE(factory.closed.wait(0));
        } else {
            EXPECT_EQ(release.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
        }
        EXPECT_EQ(factory.deletions.all().size(), round) << "deleted while the call was under way";
        factory.letGo.set();
        underWay.get();
        if (release.valid())
            release.get();
        EXPECT_EQ(factory.deletions.await(++round).back(), (HoldingFactory::Deletion{0, true}));
    }

    manager.doReleaseConnection(get()); // with nothing under way, at once
    EXPECT_EQ(factory.deletions.all().size(), std::size(cases) + 1);
}

} // namespace
} // namespace pyx::test
