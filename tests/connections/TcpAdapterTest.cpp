#include "ip1/connections/socket/Ip1TcpAdapter.h"

#include "export/common/threads/KernelObjects.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/RecordingLayer.h"

#include <algorithm>
#include <functional>
#include <future>
#include <numeric>
#include <span>

namespace pyx::test {
namespace {

constexpr std::uint32_t noLinger = 0;

class TcpAdapter : public ComponentTest {
protected:
    TcpAdapter() { listenAt(computerAddress); }

    void listenAt(const std::string& address) {
        const SocketAddress local = resolveSocketAddress(address, 0);
        listener.open(local.getFamily());
        listener.bind(local);
        listener.listen(1);
    }

    void connect(std::uint32_t lingerTime) {
        link({&host, &adapter.emplace(listener.getLocalEndpoint(), lingerTime)});
        reconnect();
    }

    void reconnect() {
        ASSERT_EQ(adapter->open(), 0u);
        ASSERT_TRUE(listener.accept(computer, device));
    }

    std::uint32_t write(std::string_view bytes) {
        Data data(bytes);
        adapter->doWrite(data);
        written = data.getBytesWritten();
        EXPECT_EQ(data.text(), bytes);
        return data.getStatus();
    }

    void say(std::string_view bytes) {
        Data data(bytes);
        device.sendAll(data);
    }

    std::string hearToTheEnd() {
        std::string heard;
        while (const auto data = device.receive())
            heard += data->text();
        return heard;
    }

    void resetConnection() {
        const ::linger atOnce{.l_onoff = 1, .l_linger = 0};
        device.setOption(SOL_SOCKET, SO_LINGER, std::bit_cast<std::uint32_t>(atOnce));
        device.close();
    }

    std::future<std::uint32_t> beginClose() {
        return std::async(std::launch::async, [this] { return adapter->close(); });
    }

    TcpSocket listener;
    TcpSocket device;
    SocketAddress computer;
    RecordingLayer host;
    std::optional<Ip1TcpAdapter> adapter;
    std::uint32_t written = 0;
};

decltype(&::send) realSend;
std::atomic<SOCKET> sender;

void watchSends() {
    realSend = std::exchange(ip().send, [](SOCKET socket, const char* bytes, int count, int flags) {
        sender = socket;
        return realSend(socket, bytes, count, flags);
    });
}

/// Whether the socket that sent last could send more, after a while to drain.
bool hasRoom() {
    fd_set sockets{1, {sender}};
    timeval aWhile{0, 100'000};
    return ip().select(0, nullptr, &sockets, nullptr, &aWhile) != 0;
}

TEST_F(TcpAdapter, SendsEverythingThoughTheSystemTakesItInPieces) {
    realSend = std::exchange(ip().send, [](SOCKET socket, const char* bytes, int count, int flags) {
        return realSend(socket, bytes, std::min(count, 7), flags);
    });
    connect(noLinger);
    EXPECT_EQ(write(pattern(100)), 0u);
    EXPECT_EQ(written, 100u);
    EXPECT_EQ(adapter->close(), 0u);
    EXPECT_EQ(hearToTheEnd(), pattern(100));
}

TEST_F(TcpAdapter, SendsNothingBehindHalfAWrite) {
    realSend = std::exchange(ip().send, [](SOCKET socket, const char* bytes, int count, int flags) {
        WSASetLastError(WSAENOBUFS);
        return *bytes == '!' ? SOCKET_ERROR : realSend(socket, bytes, std::min(count, 2), flags);
    });
    connect(noLinger);
    EXPECT_EQ(write("!!"), WSAENOBUFS);
    EXPECT_EQ(write("ab!!"), WSAENOBUFS);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(write("cd"), WSAENOBUFS);
    adapter->close();
    EXPECT_EQ(hearToTheEnd(), "ab");
}

TEST_F(TcpAdapter, FailsWritesWhileNotOpenAndKnowsItsLastEndpoint) {
    adapter.emplace(SocketAddress());
    EXPECT_EQ(write("early"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(adapter->getAddress(), 0xFFFFFFFF);

    connect(noLinger);
    EXPECT_EQ(adapter->close(), 0u);
    EXPECT_EQ(write("late"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(adapter->getPort(), computer.getPort());
    EXPECT_EQ(adapter->getAddress(), computer.getIpv4Address());

    listener.close();
    EXPECT_EQ(adapter->open(), WSAECONNREFUSED);
    EXPECT_EQ(write("refused"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(adapter->close(), 0u);
}

TEST_F(TcpAdapter, PassesUpWhatArrivesAsItArrivesInPiecesOfAtMost4096Bytes) {
    connect(noLinger);
    const std::string burst = pattern(10'000);
    say(burst);
    const auto pieces = host.received.awaitUntil([&](const std::vector<std::string>& received) {
        std::size_t heard = 0;
        for (const std::string& piece : received)
            heard += piece.size();
        return heard >= burst.size();
    });
    EXPECT_GE(pieces.size(), 3u);
    for (const std::string& piece : pieces)
        EXPECT_LE(piece.size(), 4096u);
    EXPECT_EQ(std::accumulate(pieces.begin(), pieces.end(), std::string()), burst);
    EXPECT_EQ(adapter->close(), 0u);
}

TEST_F(TcpAdapter, TheReceiverEndsWhenTheDeviceHasClosed) {
    static decltype(&::recv) realRecv;
    static std::optional<Inbox<int>> results;
    results.emplace();
    realRecv = std::exchange(ip().recv, [](SOCKET socket, char* buffer, int size, int flags) {
        const int result = realRecv(socket, buffer, size, flags);
        results->add(result);
        return result;
    });
    connect(noLinger);
    say("bye");
    device.shutdown(SD_SEND);
    results->await(2);
    EXPECT_EQ(write("still heard"), 0u);
    adapter->close();
    EXPECT_THAT(results->all(), testing::ElementsAre(3, 0));
    EXPECT_THAT(host.received.all(), testing::ElementsAre("bye"));
}

TEST_F(TcpAdapter, AResetFailsEveryWriteAndTheCloseButNotTheNextConnection) {
    connect(INFINITE);
    resetConnection();
    for (int tries = 0; tries < 100'000 && write("job") == 0; ++tries) {
    }
    EXPECT_EQ(write("job"), 63u);
    EXPECT_EQ(adapter->close(), 63u);

    reconnect();
    EXPECT_EQ(write("job"), 0u);
    auto closing = beginClose();
    EXPECT_EQ(hearToTheEnd(), "job");
    device.close();
    EXPECT_EQ(closing.get(), 0u);
}

TEST_F(TcpAdapter, AResetThatOnlyTheReceiverHearsOfEndsABlockedWrite) {
    static Event sending(Event::autoReset), cancelled(Event::autoReset);
    ip().send = [](SOCKET, const char*, int, int) {
        sending.set();
        EXPECT_TRUE(cancelled.wait(std::chrono::milliseconds(patience).count()));
        return SOCKET_ERROR;
    };
    ip().CancelIoEx = [](HANDLE, LPOVERLAPPED) { return cancelled.set(), TRUE; };
    connect(INFINITE);
    auto writing = std::async(std::launch::async, [this] { return write("job"); });
    sending.wait(INFINITE);
    resetConnection();
    EXPECT_EQ(writing.get(), 63u);
    EXPECT_EQ(adapter->close(), 63u);
}

TEST_F(TcpAdapter, ALingeringCloseWaitsForTheDeviceAndPassesNothingUp) {
    for (const bool reset : {false, true}) {
        connect(INFINITE);
        auto closing = beginClose();
        hearToTheEnd();
        say("status");
        EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        reset ? resetConnection() : device.close();
        EXPECT_EQ(closing.get(), reset ? 63u : 0u);
    }
    EXPECT_THAT(host.received.all(), testing::IsEmpty());
}

TEST_F(TcpAdapter, ALingeringCloseEndsThoughTheDeviceNeverClosesAndFailsIfItHasNotTakenAll) {
    watchSends();
    for (const char* address : {computerAddress, computerAddress6}) {
        listenAt(address);
        connect(500);
        EXPECT_EQ(write("taken"), 0u);
        EXPECT_EQ(adapter->close(), 0u) << address;

        reconnect();
        while (write(std::string(8000, 'x')) == 0 && hasRoom()) {
        }
        EXPECT_EQ(adapter->close(), ERROR_TIMEOUT) << address;
    }
}

decltype(&::GetExtendedTcpTable) realTable;
std::atomic<std::uint16_t> ourPort;
std::function<DWORD(MIB_TCPTABLE_OWNER_PID&)> editTable;

DWORD WINAPI editedTable(PVOID table, PDWORD size, BOOL sorted, ULONG family, TCP_TABLE_CLASS kind,
                         ULONG reserved) {
    const DWORD result = realTable(table, size, sorted, family, kind, reserved);
    return result == NO_ERROR ? editTable(*static_cast<MIB_TCPTABLE_OWNER_PID*>(table)) : result;
}

bool isOurs(const MIB_TCPROW_OWNER_PID& row) {
    return ip().ntohs(static_cast<u_short>(row.dwLocalPort)) == ourPort;
}

TEST_F(TcpAdapter, ALingeringCloseCountsTheJobAsTakenOnlyIfTheSystemShowsThatItWas) {
    const auto dropRows = [](MIB_TCPTABLE_OWNER_PID& table, auto which) {
        MIB_TCPROW_OWNER_PID* const rows = table.table;
        table.dwNumEntries =
            static_cast<DWORD>(std::remove_if(rows, rows + table.dwNumEntries, which) - rows);
        return DWORD{NO_ERROR};
    };
    const struct {
        const char* table;
        std::function<DWORD(MIB_TCPTABLE_OWNER_PID&)> edit;
        std::uint32_t result;
    } cases[] = {
        {"as it is", [](auto&) { return DWORD{NO_ERROR}; }, 0},
        {"missing", nullptr, ERROR_TIMEOUT},
        {"failing", [](auto&) { return DWORD{ERROR_NOT_SUPPORTED}; }, ERROR_TIMEOUT},
        {"empty", [&](auto& table) { return dropRows(table, [](auto&) { return true; }); }, ERROR_TIMEOUT},
        {"without this connection", [&](auto& table) { return dropRows(table, isOurs); }, ERROR_TIMEOUT},
        {"with this connection closed",
         [](auto& table) {
             for (auto& row : std::span(table.table, table.dwNumEntries)) {
                 if (isOurs(row))
                     row.dwState = MIB_TCP_STATE_CLOSED;
             }
             return DWORD{NO_ERROR};
         },
         ERROR_TIMEOUT},
    };
    realTable = ip().GetExtendedTcpTable;
    for (const auto& c : cases) {
        ip().GetExtendedTcpTable = realTable;
        connect(500);
        EXPECT_EQ(write("taken"), 0u);
        ourPort = adapter->getPort();
        editTable = c.edit;
        ip().GetExtendedTcpTable = c.edit ? &editedTable : nullptr;
        EXPECT_EQ(adapter->close(), c.result) << "the table " << c.table;
        EXPECT_EQ(hearToTheEnd(), "taken");
    }
}

TEST_F(TcpAdapter, ALingeringCloseEndsAWriteThatIsBlockedAndDoesNotWait) {
    watchSends();
    connect(INFINITE);
    write("first");
    auto writing = std::async(std::launch::async, [this] { return write(std::string(16 << 20, 'x')); });
    while (hasRoom())
        Sleep(1);
    EXPECT_EQ(adapter->close(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(writing.get(), ERROR_OPERATION_ABORTED);
}

TEST_F(TcpAdapter, ALingeringCloseFailsIfTheDeviceHungUpBeforeTheLastWrite) {
    connect(INFINITE);
    device.close();
    write("never read");
    EXPECT_EQ(adapter->close(), 63u);
}

TEST_F(TcpAdapter, AnExceptionFromAboveEndsTheDeliveriesButNotTheLingering) {
    host.onReceive = [](Data&) { throw std::runtime_error("host"); };
    connect(INFINITE);
    say("first");
    host.received.await(1);
    say("second");
    auto closing = beginClose();
    hearToTheEnd();
    resetConnection();
    EXPECT_EQ(closing.get(), 63u);
    EXPECT_EQ(host.received.all().size(), 1u);
}

} // namespace
} // namespace pyx::test
