#pragma once

#include "export/common/errors/Exception.h"
#include "framework/layers/Mux.h"
#include "framework/layers/Visitor.h"
#include "ip1/connections/core/HostCalls.h"

#include <memory>
#include <vector>

namespace pyx {

/// A layer as the top of a stack, which is the way in from the host: whatever is thrown in it or below
/// it ends here, as a result or a status. It counts the walks and writes under way, which may wait long;
/// an open or a close under way holds the layer's open lock, for which the last release waits.
template <class Layer>
class Guarded final : public Layer, public HostCalls {
public:
    using Layer::Layer;

    using Layer::doAccept;
    void doAccept(Visitor& visitor) override {
        const Call call(*this);
        if (const std::uint32_t failure = codeOf([&] { Layer::doAccept(visitor); }))
            visitor.setStatus(failure);
    }
    void doWrite(Data& data) override {
        const Call call(*this);
        if (const std::uint32_t failure = codeOf([&] { Layer::doWrite(data); }))
            data.setStatus(failure);
    }
    std::uint32_t doOpen() override {
        return codeOf([this] { return Layer::doOpen(); });
    }
    std::uint32_t doClose() override {
        return codeOf([this] { return Layer::doClose(); });
    }
};

/// Builds a stack from the top down. It owns the layers until the stack is whole, so a constructor that
/// throws leaks nothing.
class StackBuilder {
public:
    explicit StackBuilder(std::string factoryName) : factoryName_(std::move(factoryName)) {}

    template <class Layer, class... Arguments>
    StackBuilder& top(const Arguments&... arguments) {
        return add<Guarded<Layer>>(arguments...);
    }

    /// The next layer down; after a mux, its next child.
    template <class Layer, class... Arguments>
    StackBuilder& add(const Arguments&... arguments) {
        return append(std::make_unique<Layer>(arguments...));
    }

    /// Names the top after the factory, links it to `upper`, and hands the stack over.
    Connectable* linkTo(Connectable* upper);

private:
    StackBuilder& append(std::unique_ptr<Connectable> layer);

    std::string factoryName_;
    std::vector<std::unique_ptr<Connectable>> layers_;
    Mux* mux_ = nullptr;
};

} // namespace pyx
