#include "export/common/network/TcpTable.h"

#include <algorithm>
#include <span>

namespace pyx {
namespace {

/// The table may grow between the call that measures it and the one that fetches it, so each call brings
/// twice the room that was asked for.
constexpr DWORD firstGuess = 16 * 1024;
constexpr int mostCalls = 4;

/// A connection that is closed may have been reset as well: only these two say that the peer took the end.
bool isAcknowledged(DWORD state) {
    return state == MIB_TCP_STATE_FIN_WAIT2 || state == MIB_TCP_STATE_TIME_WAIT;
}

std::uint16_t portOf(DWORD field) {
    return ip().ntohs(static_cast<std::uint16_t>(field));
}

ByteView remoteHostOf(const MIB_TCPROW_OWNER_PID& row) {
    return {reinterpret_cast<const std::uint8_t*>(&row.dwRemoteAddr), sizeof row.dwRemoteAddr};
}

ByteView remoteHostOf(const MIB_TCP6ROW_OWNER_PID& row) {
    return row.ucRemoteAddr;
}

template <class Table>
bool listsAsDelivered(std::uint16_t localPort, const SocketAddress& peer) {
    std::vector<Table> buffer; // of this type for its alignment: the rows run on past the first
    DWORD size = firstGuess;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    for (int call = 0; call < mostCalls && result == ERROR_INSUFFICIENT_BUFFER; ++call) {
        size *= 2;
        buffer.resize(size / sizeof(Table) + 1);
        result = ip().GetExtendedTcpTable(buffer.data(), &size, FALSE, peer.getFamily(),
                                          TCP_TABLE_OWNER_PID_ALL, 0);
    }
    if (result != NO_ERROR)
        return false;
    const std::span rows(buffer.front().table, buffer.front().dwNumEntries);
    bool listed = false;
    for (const auto& row : rows) {
        if (portOf(row.dwLocalPort) != localPort || portOf(row.dwRemotePort) != peer.getPort() ||
            !std::ranges::equal(remoteHostOf(row), peer.getHostBytes()))
            continue;
        if (!isAcknowledged(row.dwState))
            return false;
        listed = true;
    }
    return listed;
}

} // namespace

bool isKnownDelivered(std::uint16_t localPort, const SocketAddress& peer) {
    if (!ip().GetExtendedTcpTable)
        return false;
    return peer.getFamily() == AF_INET ? listsAsDelivered<MIB_TCPTABLE_OWNER_PID>(localPort, peer)
                                       : listsAsDelivered<MIB_TCP6TABLE_OWNER_PID>(localPort, peer);
}

} // namespace pyx
