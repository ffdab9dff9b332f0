#include "framework/host/Managers.h"
#include "framework/host/Subject.h"
#include "framework/layers/Mux.h"

#include "export/common/errors/Exception.h"
#include "tests/support/RecordingLayer.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <memory>

namespace pyx::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

class Forwarding : public PassThroughProtocol {
    void doAccept(Visitor& visitor) override { visitor.doAtProtocol(*this, getSide(sideA)); }
};

struct AdapterCollector : Visitor {
    void doAtAdapter(Connectable& layer, Connectable*) override { reached.push_back(&layer); }
    std::vector<Connectable*> reached;
};

TEST(Layer, OpensForItsFirstUserAndClosesForItsLast) {
    RecordingLayer layer;
    std::string calls;
    layer.onOpen = [&] { return (calls += 'o') == "o" ? 10061 : 0; };
    layer.onClose = [&] { return calls += 'c', 5; };

    EXPECT_EQ(layer.open(), 10061u);
    EXPECT_EQ(layer.open(), 0u);
    EXPECT_EQ(layer.open(), 0u);
    EXPECT_EQ(layer.close(), 0u);
    EXPECT_EQ(calls, "oo");
    EXPECT_EQ(layer.close(), 5u);

    layer.close(); // one too many must not spoil the count
    layer.open();
    EXPECT_EQ(calls, "oocco");
}

TEST(Layer, ASecondOpenerWaitsForTheFirst) {
    RecordingLayer layer;
    std::future<std::uint32_t> second;
    layer.onOpen = [&] {
        if (second.valid())
            return 1;
        second = std::async(std::launch::async, [&] { return layer.open(); });
        return second.wait_for(200ms) == std::future_status::timeout ? 0 : 2;
    };
    EXPECT_EQ(layer.open(), 0u);
    EXPECT_EQ(second.get(), 0u);
}

TEST(Visitor, WalksAwayFromWhereItCame) {
    RecordingLayer host, adapter;
    Forwarding upper, lower;
    link({&host, &upper, &lower, &adapter});

    AdapterCollector visitor;
    visitor.setLastVisited(&host);
    host.passToSideB(visitor);
    visitor.setLastVisited(&adapter);
    adapter.passToSideA(visitor);
    EXPECT_THAT(visitor.reached, ElementsAre(&adapter, &host));
    EXPECT_EQ(visitor.getStatus(), 0u);

    Protocol deaf;
    deaf.doAccept(visitor);
    EXPECT_EQ(visitor.getStatus(), status::notHandled);
}

TEST(Mux, SendsAVisitorDownEveryBranch) {
    RecordingLayer host, adapters[2];
    Forwarding protocols[2];
    Mux mux;
    link({&host, &mux});
    for (int branch : {0, 1}) {
        link({&mux, &protocols[branch], &adapters[branch]});
        mux.addChild(&protocols[branch]);
    }

    AdapterCollector visitor;
    visitor.setLastVisited(&host);
    mux.doAccept(visitor);
    EXPECT_THAT(visitor.reached, ElementsAre(&adapters[0], &adapters[1]));
    EXPECT_THROW(mux.getSide(Connectable::sideB), Win32Exception);
}

TEST(Mux, AChildThatFailsDoesNotStopTheOthersNorStayHalfOpen) {
    RecordingLayer children[3];
    Mux mux;
    for (RecordingLayer& child : children)
        mux.addChild(&child);
    children[1].onOpen = [] { return 5; };

    EXPECT_EQ(mux.open(), 5u);
    EXPECT_EQ(mux.open(), 5u);
    EXPECT_TRUE(children[0].isOpen() && children[2].isOpen());
    mux.close();
    EXPECT_FALSE(children[0].isOpen() || children[2].isOpen());
}

TEST(NullObjects, StandInForWhatCannotBeHadAndFailHarmlessly) {
    ConnectionFactory factory;
    ConnectionManager manager;
    for (Connectable* null :
         {factory.doMake(nullptr, "print", ""), manager.doGetConnection(nullptr, "", "print"),
          static_cast<Connectable*>(&nullLayerWithoutAddress)}) {
        Data data("job");
        null->doWrite(data);
        EXPECT_EQ(data.getStatus(), status::notOpen);
        null->doAccept(data);
        EXPECT_EQ(data.getStatus(), status::notOpen);
        EXPECT_EQ(null->open(), status::notOpen);
        EXPECT_EQ(null->getName(), "null");
    }

    struct Counting : Protocol {
        void doAccept(Visitor&) override { ++visits; }
        int visits = 0;
    } child;
    RecordingLayer host;
    Mux mux;
    link({&host, &mux});
    mux.addChild(&child);
    const std::unique_ptr<Visitor> visitor(VisitorManager().doGetVisitor("anything"));
    visitor->setLastVisited(&host);
    mux.doAccept(*visitor);
    EXPECT_EQ(visitor->getStatus(), status::notHandled);
    EXPECT_EQ(child.visits, 0);
}

TEST(Subject, ObserversMayChangeTheListOrThrowWhileTheyAreCalled) {
    struct Listener : Observer {
        void update(const std::string& text) override {
            heard += text;
            then();
        }
        std::string heard;
        std::function<void()> then = [] {};
    } first, dropped, twice, late;

    Subject subject;
    for (Observer* observer : {&first, &dropped, &twice, &twice})
        subject.attach(observer);
    first.then = [&] {
        subject.detach(&first);
        subject.detach(&dropped);
        subject.attach(&late);
    };
    twice.then = [] { throw 1; };
    subject.updateObservers("a");
    subject.updateObservers("b");
    EXPECT_THAT((std::vector{first.heard, dropped.heard, twice.heard, late.heard}),
                ElementsAre("a", "", "aabb", "b"));
}

// A host may free its observer once detach has returned. That it does not wait for a call from within the
// observer's own update, the test above shows.
TEST(Subject, DetachFromAnotherThreadReturnsOnlyAfterTheCallUnderWay) {
    struct Slow : Observer {
        void update(const std::string&) override { then(); }
        std::function<void()> then;
    } slow;
    std::promise<void> entered, release;
    std::atomic<int> calls = 0;
    std::atomic<bool> returned = false;
    slow.then = [&, released = release.get_future().share()] {
        if (++calls == 1)
            entered.set_value();
        released.wait();
        returned = true;
    };
    Subject subject;
    subject.attach(&slow);
    auto notifying = std::async(std::launch::async, [&] { subject.updateObservers("a"); });
    entered.get_future().wait();

    auto detaching = std::async(std::launch::async, [&] {
        subject.detach(&slow);
        return returned.load();
    });
    EXPECT_EQ(detaching.wait_for(300ms), std::future_status::timeout); // ample for one that does not wait
    release.set_value();
    EXPECT_TRUE(detaching.get());
    notifying.get();
    subject.updateObservers("b");
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace pyx::test
