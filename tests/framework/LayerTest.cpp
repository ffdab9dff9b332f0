/*
 * Tests what the layers of a stack share: counted opening, visitors that walk from neighbour to
 * neighbour, the mux that branches, the null objects, and the subject with its observers. link
 * chains layers from side A to side B, and a visitor moves away from the layer named with
 * setLastVisited, which is why the tests set that before a walk. The subject tests use real
 * threads, with promises and counters that bring about the overlap they are after.
 */
#include "framework/host/Managers.h"
#include "framework/host/Subject.h"
#include "framework/layers/Mux.h"

#include "export/common/errors/Exception.h"
#include "tests/support/RecordingLayer.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace pyx::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

class Forwarding : public PassThroughProtocol {
    void doAccept(Visitor& visitor) override { visitor.doAtProtocol(*this, getSide(sideA)); }
};

// Keeps the layers in the order in which the visitor reached them and does not send it on, so a
// walk ends there.
struct AdapterCollector : Visitor {
    void doAtAdapter(Connectable& layer, Connectable*) override { reached.push_back(&layer); }
    std::vector<Connectable*> reached;
};

TEST(Layer, OpensForItsFirstUserAndClosesForItsLast) {
    RecordingLayer layer;
    std::string calls;
    // The first call fails and the second succeeds. A failed open does not count as a user, so the
    // next open tries again, and the third only adds a user: two o for three opens.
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
    // The extra close runs onClose again, hence the second c, but the count does not drop below
    // zero, so the next open opens the layer anew.
    EXPECT_EQ(calls, "oocco");
}

TEST(Layer, ASecondOpenerWaitsForTheFirst) {
    RecordingLayer layer;
    std::future<std::uint32_t> second;
    // Runs inside the first open and starts a second one on another thread. If that one returns
    // within 200 ms, it did not wait, and the 2 makes the first open fail.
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

    // A protocol that does not override doAccept marks the visitor as not handled, even one whose
    // status was 0.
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
    // With several branches there is no single neighbour on side B to give.
    EXPECT_THROW(mux.getSide(Connectable::sideB), Win32Exception);
}

TEST(Mux, AChildThatFailsDoesNotStopTheOthersNorStayHalfOpen) {
    RecordingLayer children[3];
    Mux mux;
    for (RecordingLayer& child : children)
        mux.addChild(&child);
    children[1].onOpen = [] { return 5; };

    EXPECT_EQ(mux.open(), 5u);
    // The second try must not add to the counts of the healthy children: the single close below
    // has to be enough to close them.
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
    // Runs during round a: dropped is then passed over although it was attached when the round
    // began, and late hears nothing before round b.
    first.then = [&] {
        subject.detach(&first);
        subject.detach(&dropped);
        subject.attach(&late);
    };
    // An int is no std::exception, so only a handler for everything stops it. twice is attached
    // two times and is called twice a round despite the throws: aabb.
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
    // The future is shared because std::function needs a copyable lambda. Only the first call may
    // set entered, as a second set_value would throw.
    slow.then = [&, released = release.get_future().share()] {
        if (++calls == 1)
            entered.set_value();
        released.wait();
        // Set last in the call, so that a detach that came back early would read false.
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

// Two threads that each notify, and each detach an observer that the other one is calling, would wait for
// each other for good if a detach from within a notification waited.
TEST(Subject, DetachFromWithinANotificationNeverWaitsWhateverTheSubject) {
    struct Calling : Observer {
        void update(const std::string&) override { then(); }
        std::function<void()> then;
    };
    /// Left alive if the detaches hang, since the threads stuck in them still use it.
    struct Scene {
        Subject subjects[2];
        Calling observers[2];
        std::atomic<int> inside = 0;
        std::promise<void> done[2];
    };
    const struct {
        const char* name;
        bool twoSubjects; // else both threads notify the first subject, and both detach its one observer
    } cases[] = {{"one subject", false}, {"each of two subjects", true}};
    for (const auto& [name, twoSubjects] : cases) {
        SCOPED_TRACE(name);
        auto* scene = new Scene;
        for (int side : {0, 1}) {
            const int own = twoSubjects ? side : 0, other = twoSubjects ? 1 - side : 0;
            // With one subject both sides have 0 as their own, and the observer is attached just
            // once.
            if (side == own)
                scene->subjects[own].attach(&scene->observers[own]);
            scene->observers[own].then = [scene, other] {
                // Both calls are under way before either detaches.
                ++scene->inside;
                for (int waited = 0; scene->inside < 2 && waited < 10'000; ++waited)
                    std::this_thread::sleep_for(1ms);
                scene->subjects[other].detach(&scene->observers[other]);
            };
        }
        for (int side : {0, 1}) {
            std::thread([scene, side, own = twoSubjects ? side : 0] {
                scene->subjects[own].updateObservers("a");
                scene->done[side].set_value();
            }).detach();
        }
        // all_of asks each promise for its future once, which is all that a promise allows, and
        // stops at the first that is not kept in time.
        const bool returned = std::ranges::all_of(scene->done, [](std::promise<void>& done) {
            return done.get_future().wait_for(30s) == std::future_status::ready;
        });
        if (!returned) {
            ADD_FAILURE() << "the detaches wait for each other";
            continue;
        }
        EXPECT_EQ(scene->inside, 2);
        scene->inside = 0;
        for (Subject& subject : scene->subjects)
            subject.updateObservers("b");
        EXPECT_EQ(scene->inside, 0) << "an observer is still attached";
        delete scene;
    }
}

} // namespace
} // namespace pyx::test
