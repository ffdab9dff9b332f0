/*
 * Prints jobs to a simulated device and follows what comes back at the end of a job: the echo that
 * the device receives and the notice that reaches the host of a bidi connection. A Family supplies
 * matching device and job descriptions for IPv4 or IPv6, and `print` takes a job from open to
 * close with them. Tests that hold a bidi connection by hand release it at awkward moments, then
 * finish with a new connection that must hear the next job while the old host hears nothing more.
 */
#include "tests/system/SystemTest.h"

#include <future>

namespace pyx::test {
namespace {

using namespace std::chrono_literals;

/// One of the two ways to a device.
struct Family {
    std::string name;
    std::string computer;

    // Any name but exactly "IPv6" gives the IPv4 address. The same name goes into the job as
    // ProtocolFamily, so device and job agree.
    std::string device(const SimulatedDevice& printer) const {
        return elements(
            {{"Address", name == "IPv6" ? printer.address6() : printer.address()}, {"Handle", "1"}});
    }
    std::string job(std::uint32_t id) const {
        return elements({{"JobName", "doc"},
                         {"TrueEndOfJob", "1"},
                         {"SpoolerJobId", std::to_string(id)},
                         {"ProtocolFamily", name}});
    }
};

const Family ipv4{"IPv4", computerAddress};
const Family ipv6{"IPv6", computerAddress6};

class EndOfJob : public SystemTest {
protected:
    // A failed ASSERT leaves this helper but not the test that called it, which runs on into its
    // own waits.
    void print(std::uint32_t jobId, const Family& family = ipv4) {
        Connection connection(module, "print", family.device(printer));
        ASSERT_EQ(connection.open(), 0u);
        ASSERT_EQ(connection.walk("jobHeaderVisitor", family.job(jobId)), 0u);
        ASSERT_EQ(connection.write("page"), 0u);
        ASSERT_EQ(connection.walk("endJob"), 0u);
        ASSERT_EQ(connection.close(), 0u);
    }

    /// An open bidi connection that reports to `host`, for the test to release when it sees fit.
    Connectable* holdBidi() {
        // ASSERT needs a function that returns void, so a failed open is noted here and the caller
        // still gets the pointer to release.
        Connectable* top = module.connections()->doGetConnection(&host, ipv4.device(printer), "bidi");
        EXPECT_EQ(top->open(), 0u);
        return top;
    }
    void release(Connectable* top) { module.connections()->doReleaseConnection(top); }

    /// Shows that the listener still serves, and that `host` hears no more of its job.
    void expectOnlyANewConnectionToHear(std::uint32_t oldJobId) {
        // This connection is not opened: getting it is enough to hear notices. `host` must have
        // had exactly one notice before the call, or the last check fails.
        Connection bidi(module, "bidi", ipv4.device(printer));
        printer.run("endOfJob", {{"jobId", oldJobId}});
        print(0x0102);
        // The first notice must be that of job 0x0102, low byte first. One for old job 1 would
        // read 01 00 and fail here.
        EXPECT_EQ(bidi.host.notifications.await(1).front().getPayload().text(), hex("02 01"));
        EXPECT_EQ(host.notifications.all().size(), 1u);
    }

    // Members of a derived class are destroyed before those of its base, so a shutdown left to the
    // base's destructor would come after `host` is gone.
    void TearDown() override { module.uninitialize(); } // while the host's layer is still there

    SimulatedDevice printer;
    RecordingLayer host;
};

TEST_F(EndOfJob, IsEchoedAndReachesTheHostOverBothFamilies) {
    printer.set({{"oversizedFirst", true}});
    // The printer outlives both passes and its records pile up, so the second pass looks at index
    // 1. The bidi host is new in each pass.
    std::size_t index = 0;
    for (const Family& family : {ipv4, ipv6}) {
        SCOPED_TRACE(family.name);
        Connection bidi(module, "bidi", family.device(printer));
        ASSERT_EQ(bidi.open(), 0u);
        // The notice carries the low 16 bits of the id: 0x10106 becomes 0x0106, which is 06 01
        // with the low byte first.
        print(0x10106, family);

        const Notification notice = bidi.host.notifications.await(1).front();
        EXPECT_EQ(notice.getCategory(), 1u);
        EXPECT_EQ(notice.getCode(), 8u);
        EXPECT_EQ(notice.getPayload().text(), hex("06 01"));

        const auto job = printer.await("job", index), echo = printer.await("echo", index);
        EXPECT_EQ(job.text("data"), "page");
        EXPECT_EQ(job.text("listenerAddress"), family.computer);
        EXPECT_EQ(echo.number("correct"), 1);
        EXPECT_EQ(echo.number("senderPort"), job.number("listenerPort"));
        ++index;
    }
    EXPECT_EQ(printer.count("echo"), 2u);
    EXPECT_EQ(printer.count("violation"), 0u);
}

TEST_F(EndOfJob, IsEchoedForAHostWithoutABidiConnection) {
    print(7);

    const auto job = printer.await("job");
    // The port is not known beforehand, so it is taken from the record and appended as the last
    // two bytes of the expected header.
    const auto port = static_cast<std::uint16_t>(job.number("listenerPort"));
    EXPECT_EQ(job.text("raw"), hex("001F 0009 00 00 01 00 00 646F63 00 00 00 FFFFFFFF FFFF 00") +
                                   hex("01 0007 00000000 C6336401") +
                                   std::string(asText(ByteWriter().u16(port).take())));
    EXPECT_EQ(job.text("data"), "page");
    EXPECT_EQ(printer.await("echo").number("correct"), 1);
}

TEST_F(EndOfJob, JobsThatStartTogetherEachAnnounceTheirOwnListener) {
    // Ids are number * jobsEach + job, so they run from 0 to 39 without a duplicate, and a notice
    // that strays to another thread's host shows a foreign id.
    constexpr std::uint32_t hosts = 4, jobsEach = 10;
    std::vector<std::future<void>> printing;
    for (std::uint32_t number = 0; number < hosts; ++number) {
        printing.push_back(std::async(std::launch::async, [this, number] {
            const Family& family = number % 2 ? ipv6 : ipv4;
            SimulatedDevice device;
            Connection bidi(module, "bidi", family.device(device));
            for (std::uint32_t job = 0; job < jobsEach; ++job) {
                const std::uint32_t jobId = number * jobsEach + job;
                Connection connection(module, "print", family.device(device));
                ASSERT_EQ(connection.open(), 0u);
                ASSERT_EQ(connection.walk("jobHeaderVisitor", family.job(jobId)), 0u);
                ASSERT_EQ(device.await("header", job).text("listenerAddress"), family.computer);
                connection.close();
                // Notices pile up in the host, and each job waits for its own before the next
                // starts, so the newest one belongs to this job.
                const Notification notice = bidi.host.notifications.await(job + 1).back();
                EXPECT_EQ(ByteReader(notice.getPayload().bytes()).u16LittleEndian(), jobId);
            }
        }));
    }
    for (auto& thread : printing)
        thread.get();
}

TEST_F(EndOfJob, HostMayReleaseFromInsideTheNotice) {
    Connectable* bidi = holdBidi();
    Inbox<bool> released;
    // The release comes from the callback itself, so a release that waited for this notice to
    // finish would wait for itself.
    host.onNotification = [&](Notification&) {
        bidi->close();
        release(bidi);
        released.add(true);
    };
    print(1);

    released.await(1);
    expectOnlyANewConnectionToHear(1);
}

TEST_F(EndOfJob, TheLastReleaseWithdrawsAConnectionWhateverItIsCalled) {
    Connectable* bidi = holdBidi();
    print(1);
    host.notifications.await(1);
    // Otherwise the connection is called npaNtBidi. A release that looked it up by that name would
    // now miss it.
    bidi->setName("renamed by its host");
    bidi->close();
    release(bidi);

    expectOnlyANewConnectionToHear(1);
}

TEST_F(EndOfJob, HostMayReleaseOnAThreadThatTheNoticeWaitsFor) {
    Connectable* bidi = holdBidi();
    Inbox<bool> released, survived;
    // The callback is held until `released` is filled, which happens after release() has returned.
    // So release() must give up waiting in the end, and the object must still answer getName()
    // then.
    host.onNotification = [&](Notification&) {
        released.await(1);
        survived.add(bidi->getName() == "npaNtBidi");
    };
    print(1);
    host.notifications.await(1);

    const auto start = std::chrono::steady_clock::now();
    release(bidi);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms) << "a slow callback got no time to finish";
    released.add(true);

    EXPECT_TRUE(survived.await(1).front());
    expectOnlyANewConnectionToHear(1);
}

TEST_F(EndOfJob, ShutdownWaitsForANoticeInFlightWhichMayStillPrintAndRelease) {
    Connectable* bidi = holdBidi();
    Inbox<bool> proceed;
    // The connection is released before job 2 is printed, so that job's notice must not raise the
    // count of `host`, which stays at one.
    host.onNotification = [&](Notification&) {
        proceed.await(1);
        release(bidi);
        print(2);
    };
    print(1);
    host.notifications.await(1);

    auto shutdown = std::async(std::launch::async, module.uninitialize);
    // The callback is still blocked on `proceed`, so a shutdown that finished within this time
    // would not have waited for it.
    EXPECT_EQ(shutdown.wait_for(200ms), std::future_status::timeout);
    proceed.add(true);
    shutdown.get();
    EXPECT_EQ(printer.await("job", 1).number("jobId"), 2);

    // The closing check prints again and needs a running module.
    restart();
    expectOnlyANewConnectionToHear(1);
}

TEST_F(EndOfJob, HeaderVisitorReportsWhatWasNotSent) {
    Connection connection(module, "print", ipv4.device(printer));
    EXPECT_EQ(connection.walk("jobHeaderVisitor", ipv4.job(1)), ERROR_INVALID_HANDLE);
    ASSERT_EQ(connection.open(), 0u);
    EXPECT_EQ(connection.walk("jobHeaderVisitor"), ERROR_INVALID_PARAMETER);
    connection.close();
    // Both walks were refused, so the device sees a connection that closes without a single byte.
    EXPECT_EQ(printer.await("job").number("received"), 0);
}

} // namespace
} // namespace pyx::test
