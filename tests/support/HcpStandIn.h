#pragma once

#include "export/common/system/Owned.h"
#include "tests/hcp/HcpBackend.h"
#include "tests/support/Inbox.h"

#include <optional>

namespace pyx::test {

/// While this object lives, the module finds an HCP library, which serves the given records.
/// Set the members while the module is not calling it.
class HcpStandIn final : private HcpBackend {
public:
    explicit HcpStandIn(std::vector<std::string> served = {});
    ~HcpStandIn();

    std::vector<std::string> records;
    std::uint32_t initializeResult = 0;
    std::uint32_t discoverResult = 0;
    /// What an Enumerate with enough room returns, and the size it then claims in place of the true one.
    std::uint32_t enumerateResult = 0;
    std::optional<std::uint32_t> claimedSize;

    /// "Initialize", "Uninitialize", and "Discover " or "Enumerate " followed by the request.
    Inbox<std::string> calls;

private:
    std::uint32_t initialize() override;
    void uninitialize() override;
    std::uint32_t discover(const char* request) override;
    std::uint32_t enumerate(char* buffer, std::uint32_t size, std::uint32_t& needed,
                            const char* request) override;
    void attach(HcpBackend* backend) const;

    OwnedLibrary library_;
};

} // namespace pyx::test
