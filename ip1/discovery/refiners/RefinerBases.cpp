#include "ip1/discovery/refiners/RefinerBases.h"

#include "export/common/network/SocketAddress.h"
#include "export/common/settings/Settings.h"
#include "export/common/text/Elements.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/OwnedConnection.h"
#include "ip1/discovery/DiscoveryParameters.h"

namespace pyx {
namespace {

constexpr DwordSetting npaTimeout{sections::ip1Settings, "NpaTimeout", 4000, Scope::shared};

} // namespace

void useHostName(std::string& record) {
    if (std::string name; lookUpHostName(findString(record, vars::address).value_or(""), name))
        VariableAccess::setString(record, vars::address, withoutMarkup(name));
}

void PortRefiner::resolveAddressIfAsked(std::string& record) {
    if (DiscoveryParameters::getResolveAddresses())
        useHostName(record);
}

void PortRefiner::addRecords(std::string& record, std::uint32_t count, Records& records) {
    for (std::uint32_t port = 0; port < count; ++port) {
        if (makeTransportString(record, port, ports_.queueNumbers, ports_.portNames) == ERROR_SUCCESS)
            records.push_back(record);
    }
}

QueryingRefiner::QueryingRefiner() : npaTimeout_(npaTimeout.read()) {}

void QueryingRefiner::doAccept(Data& data) {
    ScopedLock lock(lock_);
    reply_ = data;
    replied_.set();
}

std::optional<Data> QueryingRefiner::query(const char* connectionType, const std::string& rawResponse,
                                           Visitor& request, Visitor* followUp) {
    // Nothing that the previous device sent may pass for this one's answer.
    takeReply();
    replied_.reset();
    {
        OwnedConnection connection(*this, connectionType, rawResponse);
        connection.open(); // a failure shows in the walk
        if (connection.walk(request) == ERROR_TIMEOUT)
            return std::nullopt;
        replied_.wait(npaTimeout_);
        if (followUp)
            connection.walk(*followUp);
    }
    return takeReply();
}

std::optional<Data> QueryingRefiner::takeReply() {
    ScopedLock lock(lock_);
    return std::exchange(reply_, std::nullopt);
}

std::uint32_t HcpLibraryRefiner::loadLibrary() {
    return library_ ? ERROR_SUCCESS : codeOf([this] { library_ = std::make_unique<HcpLibrary>(); });
}

} // namespace pyx
