#pragma once

#include "export/common/errors/Status.h"
#include "framework/layers/Connectable.h"

#include <cstdint>
#include <string>

namespace pyx {

/// An operation that walks a stack. Each layer calls the doAt operation for its own class, with itself
/// and its side A. A visitor overrides those it has business with; the others send it on, away from the
/// layer it came from. So whoever starts a walk first makes itself the last visited layer.
///
/// Hosts are compiled against this class: the virtual operations keep their order.
class Visitor {
public:
    virtual ~Visitor() = default;

    virtual void doAtProtocol(Connectable& layer, Connectable* from) { forward(layer, from); }
    virtual void doAtBidiProtocol(Connectable& layer, Connectable* from) { forward(layer, from); }
    virtual void doAtNonBlockingWriter(Connectable& layer, Connectable* from) { forward(layer, from); }
    virtual void doAtTraceProtocol(Connectable& layer, Connectable* from) { forward(layer, from); }
    virtual void doAtAdapter(Connectable&, Connectable*) {}
    virtual void doAtMux(Connectable& layer, Connectable* from) { forward(layer, from); }
    virtual void doAtSession(Connectable& layer, Connectable* from) { forward(layer, from); }
    virtual void doAtOther(Connectable&, Connectable*) {}

    virtual void setLastVisited(Connectable* layer) { lastVisited_ = layer; }
    /// The visitor's input and its results; not owned.
    virtual void setData(Data* data) { data_ = data; }
    virtual Data* getData() const { return data_; }
    virtual Connectable* getLastVisited() const { return lastVisited_; }
    virtual std::uint32_t getStatus() const { return status_; }
    virtual void setValue(std::uint32_t value) { value_ = value; }
    virtual std::uint32_t getValue() const { return value_; }

    void setStatus(std::uint32_t status) { status_ = status; }
    std::string getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

    /// Goes on downwards if the visitor came from the layer's side A, else upwards.
    void forward(Connectable& layer, Connectable* from) {
        const bool cameFromAbove = getLastVisited() == from;
        setLastVisited(&layer);
        if (cameFromAbove)
            layer.passToSideB(*this);
        else
            layer.passToSideA(*this);
    }

private:
    std::uint32_t status_ = status::success;
    Connectable* lastVisited_ = nullptr;
    Data* data_ = nullptr;
    std::uint32_t value_ = 0;
    std::string name_;
};

/// Stands in for a visitor that does not exist.
class NullVisitor : public Visitor {
public:
    void doAtProtocol(Connectable&, Connectable*) override { setStatus(status::notHandled); }
    void doAtAdapter(Connectable&, Connectable*) override { setStatus(status::notHandled); }
    void doAtMux(Connectable&, Connectable*) override { setStatus(status::notHandled); }
};

} // namespace pyx
