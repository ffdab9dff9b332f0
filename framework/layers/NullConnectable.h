#pragma once

#include "export/common/errors/Status.h"
#include "framework/layers/Connectable.h"

namespace pyx {

/// Stands in for a connection that could not be built, so that a caller always has a layer to talk to.
class NullConnectable : public Connectable {
public:
    NullConnectable() { Connectable::doSetName("null"); }

    using Connectable::doAccept;
    void doAccept(Data& data) override { data.setStatus(status::notOpen); }
    void doWrite(Data& data) override { data.setStatus(status::notOpen); }
    std::uint32_t doOpen() override { return status::notOpen; }
    std::uint32_t doClose() override { return status::notOpen; }
};

/// These live as long as the module is loaded, and nobody deletes them.
extern NullConnectable nullLayerOfFactories;
extern NullConnectable nullLayerOfManagers;
extern NullConnectable nullLayerWithoutAddress;

} // namespace pyx
