#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pyx::test {

/// A firewall in memory. While it exists, COM gives its objects in place of the system's to the thread
/// that made it, and to the threads that this one starts.
class FakeFirewall {
public:
    static constexpr long anyProtocol = 256;

    struct Rule {
        std::wstring name{};
        std::wstring program{};
        bool enabled = false;
        long protocol = anyProtocol;
        std::wstring description{};
        std::wstring interfaceTypes{};
        long profiles = 0;
        bool allows = false;

        bool operator==(const Rule&) const = default;
    };

    FakeFirewall();
    FakeFirewall(const FakeFirewall&) = delete;
    ~FakeFirewall();

    std::vector<Rule> rules;        // from Windows Vista on
    std::vector<Rule> applications; // before

    /// Every method of this name answers "access denied".
    std::string denied;
    int objectsMade = 0;
    int objectsAlive = 0;

private:
    void* context_ = nullptr;
    std::uintptr_t activation_ = 0;
};

} // namespace pyx::test
