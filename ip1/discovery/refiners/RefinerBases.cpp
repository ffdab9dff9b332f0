#include "ip1/discovery/refiners/RefinerBases.h"

#include "export/common/network/SocketAddress.h"
#include "export/common/settings/Settings.h"
#include "export/common/text/Elements.h"
#include "framework/commands/NpaPacket.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/OwnedConnection.h"
#include "ip1/discovery/DiscoveryParameters.h"
#include "ip1/discovery/Ip1Discoverers.h"

namespace pyx {
namespace {

constexpr DwordSetting npaTimeout{sections::ip1Settings, "NpaTimeout", 4000, Scope::shared};

/// For how many times NpaTimeout a device may ask us to keep waiting. All other devices wait with us.
constexpr std::uint64_t patienceInTimeouts = 8;

/// Far more than the few variables that a refiner asks for could fill, and so much memory at most.
constexpr std::size_t mostParts = 256;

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
    if (command_ && command_->isResponse(data)) {
        if (answerEnded_)
            answer_.clear();
        if (answer_.size() < mostParts)
            answer_.push_back(data);
        answerEnded_ = !NpaPacket(data.bytes()).has(NpaPacket::moreFollows);
        replied_.set();
    }
    if (isOutOfPatience())
        data.setStatus(ERROR_CANCELLED);
}

bool QueryingRefiner::isOutOfPatience() const {
    return GetTickCount() - askedAt_ >= patienceInTimeouts * npaTimeout_ ||
           Ip1Discoverers::getInstance().isCancelled();
}

std::optional<QueryingRefiner::Answer> QueryingRefiner::query(const char* connectionType,
                                                              const std::string& rawResponse,
                                                              Command& command, Visitor& request,
                                                              Visitor* followUp) {
    expectReplyTo(command);
    request.setData(&command);
    {
        OwnedConnection connection(*this, connectionType, rawResponse);
        connection.open(); // a failure shows in the walk
        if (connection.walk(request) == ERROR_TIMEOUT)
            return std::nullopt;
        replied_.wait(npaTimeout_);
        if (followUp)
            connection.walk(*followUp);
    }
    ScopedLock lock(lock_);
    return answer_.empty() ? std::nullopt : std::optional(answer_);
}

void QueryingRefiner::expectReplyTo(const Command& command) {
    ScopedLock lock(lock_);
    command_ = &command;
    askedAt_ = GetTickCount();
    // Nothing that the previous device sent may pass for this one's answer.
    answer_.clear();
    answerEnded_ = true;
    replied_.reset();
}

std::uint32_t HcpLibraryRefiner::loadLibrary() {
    return library_ ? ERROR_SUCCESS : codeOf([this] { library_ = std::make_unique<HcpLibrary>(); });
}

} // namespace pyx
