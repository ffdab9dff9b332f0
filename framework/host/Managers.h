#pragma once

#include "framework/layers/NullConnectable.h"
#include "framework/layers/Visitor.h"

#include <string>

// Hosts are compiled against these classes: the virtual operations keep their order.

namespace pyx {

/// Builds and deletes one kind of stack.
class ConnectionFactory {
public:
    virtual ~ConnectionFactory() = default;

    /// The top of a new stack whose side A is `upper`; null if the transport string lacks what it needs.
    virtual Connectable* doMake(Connectable* /*upper*/, const std::string& /*type*/,
                                const std::string& /*transportString*/) {
        return &nullLayerOfFactories;
    }
    virtual void doUnMake(Connectable* /*top*/) {}
    virtual std::string doGetFactoryName(const std::string& /*type*/,
                                         const std::string& /*transportString*/) {
        return {};
    }
    virtual std::string getName() const { return name_; }
    virtual void setName(const std::string& name) { name_ = name; }

private:
    std::string name_ = "default";
};

/// Hands connections out and takes them back.
class ConnectionManager {
public:
    virtual ~ConnectionManager() = default;

    /// The top layer of a connection, not yet opened. Never null: a failure gives a layer named "null".
    virtual Connectable* doGetConnection(Connectable* /*hostLayer*/, const std::string& /*transportString*/,
                                         const std::string& /*type*/) {
        return &nullLayerOfManagers;
    }
    virtual void doReleaseConnection(Connectable* /*top*/) {}
};

/// Hands visitors out by name. Each is the caller's until it goes back through releaseVisitor.
class VisitorManager {
public:
    virtual ~VisitorManager() = default;

    virtual Visitor* doGetVisitor(const std::string& /*name*/) { return new NullVisitor; }
    virtual void releaseVisitor(Visitor* visitor) { delete visitor; }
};

} // namespace pyx
