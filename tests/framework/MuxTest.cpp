/*
 * Checks that a visitor which enters a mux from the host comes out at the adapter of each branch,
 * in the order in which the branches were added.
 */
#include "framework/layers/Mux.h"

#include "tests/support/RecordingLayer.h"

#include <gmock/gmock.h>

namespace pyx::test {
namespace {

class Forwarding : public PassThroughProtocol {
    void doAccept(Visitor& visitor) override { visitor.doAtProtocol(*this, getSide(sideA)); }
};

struct AdapterCollector : Visitor {
    void doAtAdapter(Connectable& layer, Connectable*) override { reached.push_back(&layer); }
    std::vector<Connectable*> reached;
};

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
    // Names the host as the layer it came from, so that the walk heads for the branches.
    visitor.setLastVisited(&host);
    mux.doAccept(visitor);
    EXPECT_THAT(visitor.reached, testing::ElementsAre(&adapters[0], &adapters[1]));
}

} // namespace
} // namespace pyx::test
