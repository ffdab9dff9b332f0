// A host that does each thing once: it finds a device, asks for its status, prints, and scans.

#include "Transport.h"

#include <iostream>
#include <vector>

using namespace std::string_literals;
using pyx::VariableAccess;
namespace vars = pyx::vars;

namespace {

std::string findDevice(const Transport& transport) {
    struct Collector : pyx::Observer {
        void update(const std::string& record) override { records.push_back(record); }
        std::vector<std::string> records; // ours again once doDiscover has returned
    } collector;

    std::string request;
    VariableAccess::setString(request, vars::discoveryMethod, "9200BroadcastDiscoverer");
    VariableAccess::setString(request, vars::subnets, "ALL_LOCAL");

    transport.discoverer().attach(&collector);
    const std::uint32_t status = transport.discoverer().doDiscover(request);
    transport.discoverer().detach(&collector);
    check(status, "Discovery");
    if (collector.records.empty())
        throw std::runtime_error("No device answered");

    // A real host stores the record, and hands it back unchanged whenever it wants a connection.
    const std::string& device = collector.records.front();
    std::cout << "   found \"" << pyx::findString(device, vars::adapterModelName).value_or("") << "\" at "
              << pyx::findString(device, vars::address).value_or("") << ", handle "
              << pyx::findLong(device, vars::handle).value_or(0) << '\n';
    return device;
}

/// What a device sends while it prepares an answer. It comes up like any other packet, before the answer.
bool isKeepWaiting(const std::string& packet) {
    return packet.size() == 8 && packet.starts_with("\xA5\x00\x05\x40\xFF\x80\x00"s);
}

void askForStatus(Connection& bidi) {
    // An NPA packet: start byte, length, "answer me", command, sub-command. The answer begins likewise.
    const std::string query = "\xA5\x00\x03\x10\x27\x01"s;
    bidi.visit("bidiDataVisitor", query);
    // The first query on this connection, so only keep-waiting packets can have come before its answer. After
    // a query that timed out, its answer may still come up later, ahead of the next one's.
    std::string answer;
    while (isKeepWaiting(answer = bidi.received().take())) {
    }
    std::cout << "   the device says \"" << answer.substr(query.size()) << "\"\n";
}

/// The news that a job has really ended comes over the bidi connection, so that must be held meanwhile.
void print(const Transport& transport, const std::string& device, Connection& bidi) {
    Connection connection(transport, device, "print");
    check(connection.open(), "Connecting");

    std::string job = device;
    VariableAccess::setString(job, vars::jobName, "Test page");
    VariableAccess::setString(job, vars::userName, "ada");
    VariableAccess::setLong(job, vars::npaSupported, 1);
    VariableAccess::setLong(job, vars::trueEndOfJob, 1);
    VariableAccess::setLong(job, vars::spoolerJobId, 42);
    connection.visit("jobHeaderVisitor", job);

    // A write returns as soon as its bytes are buffered. The job is delivered only when "endJob" and the
    // close have succeeded too.
    const std::string band(100'000, '#');
    constexpr int bands = 10;
    for (int count = 0; count < bands; ++count)
        connection.write(band);
    connection.visit("endJob");
    check(connection.close(), "Closing");
    std::cout << "   sent " << bands * band.size() << " bytes\n";

    const pyx::Notification news = bidi.notifications().take();
    if (news.getCategory() != pyx::Notification::jobCategory || news.getCode() != pyx::Notification::endOfJob)
        throw std::runtime_error("The device sent other news");
    std::cout << "   job " << pyx::ByteReader(news.getPayload().bytes()).u16LittleEndian()
              << " has left the printer\n";
}

void scan(const Transport& transport, const std::string& device) {
    Connection control(transport, device, "scanBidi");
    check(control.open(), "Connecting");

    // The scanner will call us. Listen on the address by which the control connection reaches it.
    Connection stream(transport, device, "scanData");
    check(stream.open(), "Opening the scan stream");
    stream.visit("setIpInfoVisitor", control.visit("getIpInfoVisitor"));
    const std::string whereWeListen = stream.visit("getIpInfoVisitor");

    // What a control message says is between the host and the scanner. The simulated one understands this.
    control.visit("bidiDataVisitor", "<Scan>" + whereWeListen + "</Scan>");

    std::size_t blocks = 0;
    std::size_t bytes = 0;
    for (std::string unit; !(unit = stream.received().take()).starts_with("JOBDONE");) {
        if (unit.starts_with("BLOCK=")) {
            ++blocks;
            bytes += unit.size();
        }
    }
    std::cout << "   received " << blocks << " blocks, " << bytes << " bytes\n";
}

} // namespace

int main() try {
    std::cout << std::unitbuf << "1. Loading ZT__ip1.dll\n";
    const Transport transport;
    std::cout << "   the transport is \"" << transport.name() << "\"\n";

    std::cout << "2. Looking for devices\n";
    const std::string device = findDevice(transport);

    std::cout << "3. Asking for status\n";
    Connection bidi(transport, device, "bidi");
    check(bidi.open(), "Opening the bidi connection");
    askForStatus(bidi);

    std::cout << "4. Printing\n";
    print(transport, device, bidi);

    std::cout << "5. Scanning\n";
    scan(transport, device);
} catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    return 1;
}
