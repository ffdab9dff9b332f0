#pragma once

#include "ip1/connections/core/Ip1ConnectionFactoryManager.h"

namespace pyx {

/// A stack that the module builds for itself and shares with nobody. It is closed and deleted with its owner.
class OwnedConnection {
public:
    OwnedConnection(Connectable& upper, const std::string& type, const std::string& transportString)
        : upper_(upper), factories_(Ip1ConnectionFactoryManager::getInstance()),
          top_(*factories_.doMake(&upper, type, transportString)) {}
    OwnedConnection(const OwnedConnection&) = delete;

    ~OwnedConnection() {
        top_.close();
        factories_.doUnMake(&top_);
        upper_.setSide(Connectable::sideA, nullptr);
    }

    /// A socket failure comes back as the result; nothing is thrown.
    std::uint32_t open() { return top_.open(); }

    /// Sends a visitor down the stack, and gives its status.
    std::uint32_t walk(Visitor& visitor) {
        visitor.setLastVisited(&upper_);
        top_.doAccept(visitor);
        return visitor.getStatus();
    }

private:
    Connectable& upper_;
    ConnectionFactory& factories_;
    Connectable& top_;
};

} // namespace pyx
