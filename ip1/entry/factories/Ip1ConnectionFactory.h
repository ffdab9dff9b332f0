#pragma once

#include "export/common/threads/Singleton.h"
#include "framework/host/Managers.h"

#include <optional>

namespace pyx {

/// What the factories share: each registers itself, and all take a stack down alike. A subclass is a
/// singleton that says how its stack is built.
class Ip1ConnectionFactory : public ConnectionFactory {
public:
    /// Deletes every layer, after closing a stack that its user left open.
    void doUnMake(Connectable* top) override;

protected:
    Ip1ConnectionFactory(const std::string& factoryName, const std::string& nameText);

    /// The transport string's Address as numeric text, by way of the name cache; empty if it does not
    /// resolve, and nothing if there is no Address.
    static std::optional<std::string> resolveAddress(const std::string& transportString);
};

} // namespace pyx
