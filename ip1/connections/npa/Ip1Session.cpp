#include "ip1/connections/npa/Ip1Session.h"

#include "export/common/log/Log.h"
#include "export/common/text/Text.h"
#include "framework/commands/InterpreterManager.h"
#include "framework/commands/NpaComponents.h"
#include "ip1/connections/npa/VariableManagerVisitors.h"

namespace pyx {
namespace {

constexpr std::uint32_t replyWaitMs = 4000;

constexpr AdapterVariableId statusOfAllPorts{6, 24};
constexpr AdapterVariableId statusOfFirstPort{11, 1};
constexpr AdapterVariableId statusOfOtherPorts{11, 2};

// In a port's status byte.
constexpr std::uint8_t npaSupported = 0x80;
constexpr std::uint8_t npaTurnedOn = 0x40 | 0x10; // either will do

} // namespace

Ip1Session::Ip1Session(std::uint32_t portNumber, Framing framing)
    : statusLocation_(locateStatus(portNumber, framing)) {}

Ip1Session::StatusLocation Ip1Session::locateStatus(std::uint32_t portNumber, Framing framing) {
    if (framing == Framing::npaNt)
        return {statusOfAllPorts, portNumber};
    return portNumber == 1 ? StatusLocation{statusOfFirstPort, 0} : StatusLocation{statusOfOtherPorts, 1};
}

void Ip1Session::doAccept(Data& data) {
    LOG_DETAIL(ip1Transport, "Ip1Session::doAccept() data: " << toHexDump(data.bytes()));
    {
        ScopedLock lock(lock_);
        if (query_ && query_->isResponse(data))
            replies_.push_back(data);
    }
    if (!replySignalled_.exchange(true))
        replyArrived_.set();
    passUp(data);
}

void Ip1Session::doAccept(Visitor& visitor) {
    Ip1Visitor::visit(visitor, &Ip1Visitor::doAtIp1Session, *this, "Ip1Session::doAccept(Visitor&) ");
}

bool Ip1Session::queryCurrentNpaMode() {
    LOG_SCOPE(trace, ip1Transport, "Ip1Session::queryCurrentNpaMode(Ip1NpaModeVisitor&)");
    ScopedLock turn(queryLock_);
    const OwnedCommand query = makeNpaModeQuery();

    bool understood = false;
    for (const Data& reply : ask(*query)) {
        if (query->parseResponse(reply) == ERROR_SUCCESS && parseNpaModeResponse(query->getResponse()))
            understood = true;
    }
    return understood;
}

OwnedCommand Ip1Session::makeNpaModeQuery() const {
    LOG_SCOPE(trace, ip1Transport, "Ip1Session::makeNpaModeQuery()");
    return InterpreterManager::getInstance().makeCommand(
        makeAdapterVariableQuery({&statusLocation_.variable, 1}));
}

// Gives every reply that fits the query, or none if the transaction failed. The last one alone would not
// do: on a shared stack it may already be the answer to somebody else's question.
std::vector<Data> Ip1Session::ask(const Command& query) {
    const auto collectFor = [this](const Command* next) {
        ScopedLock lock(lock_);
        query_ = next;
        return std::exchange(replies_, {});
    };

    Data request(query.bytes());
    Ip1VariableManagerVisitor visitor;
    visitor.setData(&request);

    collectFor(&query);
    const std::uint32_t failure = codeOf([&] {
        // After a failed transaction, such as one that a close cut off, no reply is worth waiting for.
        if (walkDown(visitor) == ERROR_SUCCESS && replyArrived_.wait(replyWaitMs))
            replySignalled_ = false;
        return visitor.getStatus();
    });
    std::vector<Data> replies = collectFor(nullptr);
    if (failure)
        replies.clear();
    return replies;
}

bool Ip1Session::parseNpaModeResponse(std::string answer) {
    LOG_SCOPE(trace, ip1Transport, "Ip1Session::parseNpaModeResponse()");
    if (answer.empty())
        return false;

    std::string value;
    makeNpaComponentData(answer, statusLocation_.variable.group, statusLocation_.variable.id, value);
    LOG_DETAIL(ip1Transport, "portNpaStatus=" << bytesToHex(asBytes(value)));
    setPortNpaStatus(asBytes(value), statusLocation_.index);
    return true;
}

void Ip1Session::setPortNpaStatus(ByteView bytes, std::uint32_t index) {
    if (index >= bytes.size())
        return;
    const bool isOn = (bytes[index] & npaSupported) && (bytes[index] & npaTurnedOn);
    LOG_DETAIL(ip1Transport, (isOn ? "Npa is supported." : "Npa not supported or turned off."));
    npaIsOn_ = isOn;
}

} // namespace pyx
