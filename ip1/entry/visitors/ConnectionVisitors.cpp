/*
 * Answers questions about a TCP connection, and changes how it listens, once a walk through the
 * stack reaches its socket layer. Each override casts the layer to the adapter that its name
 * promises, so it must be called by that kind of layer alone. Answers are first built as a
 * variable string and then put in place of the request in the attached data.
 */
#include "ip1/entry/visitors/ConnectionVisitors.h"

#include "export/common/log/Log.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/socket/Ip1TcpAdapter.h"
#include "ip1/connections/socket/Ip1TcpServerAdapter.h"

namespace pyx {
namespace {

/// Through the Data's own operations, since it is the host's.
void replaceContent(Data& data, const std::string& variables) {
    // Without the clear, the answer would be appended to the request that the host left in the
    // data.
    data.clear();
    data.append(variables.data(), static_cast<std::uint32_t>(variables.size()));
}

} // namespace

void Ip1VerifyConnectionVisitor::doAtIp1TcpAdapter(Connectable& layer, Connectable*) {
    const bool answered = static_cast<Ip1TcpAdapter&>(layer).verifyConnection();
    setStatus(answered ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED);
}

void Ip1GetIpInfoVisitor::doAtIp1TcpAdapter(Connectable& layer, Connectable*) {
    auto& adapter = static_cast<Ip1TcpAdapter&>(layer);
    answer("Ip1GetIpInfoVisitor::doAtIp1TcpAdapter() ", adapter.getAddress(), adapter.getPort());
}

void Ip1GetIpInfoVisitor::doAtIp1TcpServerAdapter(Connectable& layer, Connectable*) {
    const auto& adapter = static_cast<Ip1TcpServerAdapter&>(layer);
    answer("Ip1GetIpInfoVisitor::doAtIp1TcpServerAdapter() ", adapter.getLocalAddress(), adapter.getPort());
}

void Ip1GetIpInfoVisitor::answer(const char* traceName, std::uint32_t address, std::uint16_t port) {
    LOG_SCOPE(trace, ip1Transport, traceName);
    // The address goes into the answer twice, as a number under one variable and in dotted form
    // under another.
    const std::string dotted = SocketAddress::toDottedString(address);
    std::string variables;
    VariableAccess::setLong(variables, vars::ipAddress, address);
    VariableAccess::setLong(variables, vars::portNumber, port);
    VariableAccess::setString(variables, vars::address, dotted);
    replaceContent(requireData(), variables);
    LOG_IN_SCOPE(trace, "local address=" << dotted << " localPort=" << port);
}

void Ip1SetIpInfoVisitor::doAtIp1TcpServerAdapter(Connectable& layer, Connectable*) {
    LOG_SCOPE(trace, ip1Transport, "Ip1SetIpInfoVisitor::doAtIp1TcpServerAdapter()");
    // Success is recorded too: after a failure, a host may walk the same visitor with another address.
    setStatus(codeOf([&] {
        std::uint32_t address = 0;
        const std::uint32_t result = VariableAccess::getLong(requireData().text(), vars::ipAddress, address);
        // If the address cannot be read, the adapter stays untouched and the error from getLong
        // becomes the status. Otherwise the address is set before the thread starts, so that the
        // thread finds it in place. Whatever these calls throw also ends as a status, through
        // codeOf.
        if (result == ERROR_SUCCESS) {
            auto& adapter = static_cast<Ip1TcpServerAdapter&>(layer);
            adapter.setLocalAddress(address);
            adapter.startThread();
        }
        return result;
    }));
}

// An outgoing connection has no listening state to report, so the data stays as the host passed
// it.
void Ip1TcpGetConnectedStatusVisitor::doAtIp1TcpAdapter(Connectable&, Connectable*) {
    LOG_DETAIL(ip1Transport, "Ip1TcpGetConnectedStatusVisitor::doAtIp1TcpAdapter");
}

void Ip1TcpGetConnectedStatusVisitor::doAtIp1TcpServerAdapter(Connectable& layer, Connectable*) {
    constexpr char where[] = "Ip1TcpGetConnectedStatusVisitor::doAtIp1TcpServerAdapter: ";
    LOG_DETAIL(ip1Transport, where);
    const auto& adapter = static_cast<Ip1TcpServerAdapter&>(layer);
    const std::uint32_t listening = adapter.isReady();
    const std::uint32_t connected = adapter.isClientConnected();

    std::string variables;
    VariableAccess::storeLong(variables, vars::listening, listening);
    VariableAccess::storeLong(variables, vars::connected, connected);
    replaceContent(requireData(), variables);
    LOG_DETAIL(ip1Transport, where << "isListening=" << listening << "  isConnected=" << connected);
}

} // namespace pyx
