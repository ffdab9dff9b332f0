#include "ip1/connections/socket/StreamWrite.h"

#include "export/common/log/Log.h"

namespace pyx {

std::uint32_t toStreamStatus(std::uint32_t socketError) {
    return socketError == WSAECONNRESET || socketError == WSAECONNABORTED ? connectionLost : socketError;
}

void setStreamFailure(Data& data, std::uint32_t socketError) {
    data.setStatus(toStreamStatus(socketError));
    if (data.getStatus() == connectionLost)
        LOG_DETAIL(ip1Transport, "error = " << socketError);
}

std::uint32_t writeToStream(TcpSocket& socket, Data& data) {
    if (const std::uint32_t error = codeOf([&] { socket.sendAll(data); }))
        setStreamFailure(data, error);
    else if (data.getStatus() == WSAENOTSOCK || (data.isEmpty() && socket.isClosed()))
        data.setStatus(ERROR_INVALID_HANDLE);
    return data.getStatus();
}

} // namespace pyx
