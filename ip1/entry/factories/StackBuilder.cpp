/*
 * Links layers from the top down, sideB to the layer below and sideA to the one above, until a mux
 * arrives; from then on each new layer becomes a child of that mux.
 */
#include "ip1/entry/factories/StackBuilder.h"

namespace pyx {

StackBuilder& StackBuilder::append(std::unique_ptr<Connectable> layer) {
    if (mux_) {
        layer->setSide(Connectable::sideA, mux_);
        mux_->addChild(layer.get());
    } else {
        if (!layers_.empty()) {
            layers_.back()->setSide(Connectable::sideB, layer.get());
            layer->setSide(Connectable::sideA, layers_.back().get());
        }
        mux_ = dynamic_cast<Mux*>(layer.get());
    }
    layers_.push_back(std::move(layer));
    return *this;
}

Connectable* StackBuilder::linkTo(Connectable* upper) {
    // Needs at least one layer, since front() of an empty vector is undefined.
    Connectable* top = layers_.front().get();
    top->setName(factoryName_);
    top->setSide(Connectable::sideA, upper);
    for (auto& layer : layers_)
        static_cast<void>(layer.release()); // doUnMake finds them again by their links
    return top;
}

} // namespace pyx
