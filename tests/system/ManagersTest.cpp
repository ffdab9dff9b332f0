/*
 * Checks which connection requests share one stack of layers, which ones end in the null layer,
 * and how visitors are handed out and taken back. A connection is asked for by a kind and a
 * transport string, and its top layer is then judged by identity, name, tag or status codes. The
 * scopes of the connections matter in the sharing test, since a stack lasts only while some
 * connection holds it.
 */
#include "tests/system/SystemTest.h"

namespace pyx::test {
namespace {

using Managers = SystemTest;

TEST_F(Managers, ShareAStackByAddressPortNumberAndKind) {
    const std::string device = elements({{"Address", "198.51.100.9"}});
    // Optional, so that the test can let go of this connection early and see what becomes of the
    // stack.
    std::optional<Connection> first(std::in_place, module, "configuration", device);
    Connection otherPort(module, "configuration", device + elements({{"PortNumber", "1"}}));
    Connection otherKind(module, "bidi", device);
    Connectable* const shared = &first->top;
    EXPECT_NE(&otherPort.top, shared);
    EXPECT_EQ(otherKind.top.getName(), "npaNtBidi");
    // The model name takes no part in the choice of stack: this temporary gets the one that
    // otherKind holds.
    EXPECT_EQ(&Connection(module, "bidi", device + elements({{"AdapterModelName", "vespid"}})).top,
              &otherKind.top);
    EXPECT_EQ(first->host.getSide(Connectable::sideA), shared);

    // Marks this very stack. Its address would not do for the last check, as a new stack may be
    // allocated where the old one was.
    shared->setTag(7);
    {
        // Port number 0 counts as none given, so this request finds the stack of first.
        const Connection second(module, "configuration", device + elements({{"PortNumber", "0"}}));
        EXPECT_EQ(&second.top, shared);
        // The first host stays attached on side A although a second one has joined.
        EXPECT_EQ(shared->getSide(Connectable::sideA), &first->host);
    }
    EXPECT_EQ(Connection(module, "configuration", device).top.getTag(), 7u);
    first.reset();
    // With the last holder gone the stack went too, so the same request builds a new one, whose
    // tag starts at 0.
    EXPECT_EQ(Connection(module, "configuration", device).top.getTag(), 0u);
}

TEST_F(Managers, WhatCannotBeBuiltIsTheNullLayer) {
    const std::string device = elements({{"Address", "198.51.100.9"}});
    // In turn: no address, a kind in the wrong case, and print without a handle.
    const std::pair<std::string, std::string> requests[] = {
        {"configuration", ""}, {"Bidi", device}, {"print", device}};
    for (const auto& [type, transportString] : requests) {
        SCOPED_TRACE(type);
        Connection connection(module, type, transportString);
        EXPECT_EQ(connection.top.getName(), "null");
        EXPECT_EQ(connection.open(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(connection.write("data"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(connection.walk("endJob"), ERROR_INVALID_FUNCTION);
    }
    // There is nothing to compare here; releasing null merely has to return.
    module.connections()->doReleaseConnection(nullptr);
    module.visitors()->releaseVisitor(nullptr);
}

TEST_F(Managers, RefuseAPortThatIsNoNumberOrBeyondAnyPortAndAHandleThatIsNoNumber) {
    const std::string print = elements({{"Address", "198.51.100.9"}, {"Handle", "1"}});
    const std::string bidi = elements({{"Address", "198.51.100.9"}});
    // The whole text must be a number from 0 to 65535, so "1 " fails for its trailing space.
    // 4294967297 is 2^32 + 1 and would pass as port 1 if it were cut to 32 bits. An empty number
    // counts as none given, and a leading zero does no harm.
    const struct {
        const char* type;
        std::string transportString;
        const char* built;
    } cases[] = {
        {"print", print + elements({{"PortNumber", "abc"}}), "null"},
        {"print", print + elements({{"PortNumber", "-1"}}), "null"},
        {"print", print + elements({{"PortNumber", "70000"}}), "null"},
        {"print", print + elements({{"PortNumber", "4294967297"}}), "null"},
        {"print", elements({{"Address", "198.51.100.9"}, {"Handle", "12abc"}}), "null"},
        {"bidi", bidi + elements({{"PortNumber", "1 "}}), "null"},
        {"bidi", bidi + elements({{"UdpPort", "70000"}}), "null"},
        {"bidi", bidi + elements({{"UdpPort", "abc"}}), "null"},
        {"bidi", bidi + elements({{"AdapterModelName", "VESPID"}, {"UdpPort", "-1"}}), "null"},
        {"print", print + elements({{"PortNumber", ""}}), "npaWrapPrint"},
        {"print", print + elements({{"PortNumber", "65535"}}), "npaWrapPrint"},
        {"bidi", bidi + elements({{"UdpPort", "09340"}}), "npaNtBidi"},
    };
    for (const auto& [type, transportString, built] : cases) {
        SCOPED_TRACE(transportString);
        Connection connection(module, type, transportString);
        EXPECT_EQ(connection.top.getName(), built);
        if (connection.top.getName() == "null") {
            EXPECT_EQ(connection.open(), ERROR_INVALID_HANDLE);
        }
    }
}

TEST_F(Managers, HandOutAFreshVisitorForEachRequestAndTheNullVisitorForUnknownNames) {
    VisitorManager& visitors = *module.visitors();
    // Known visitors may have an empty name just like the null visitor, so the status is what
    // tells them apart. The last case differs from the first only in its capital letter.
    const struct {
        const char* name;
        std::string nameOfClone;
        std::uint32_t status;
    } cases[] = {
        {"verifyConnection", "", ERROR_SUCCESS},
        {"bidiDataVisitor", "", ERROR_SUCCESS},
        {"endJob", "endJob", ERROR_SUCCESS},
        {"VerifyConnection", "", ERROR_INVALID_FUNCTION},
    };
    for (const auto& [name, nameOfClone, status] : cases) {
        SCOPED_TRACE(name);
        Visitor* first = visitors.doGetVisitor(name);
        Visitor* second = visitors.doGetVisitor(name);
        // Both are still held at this point, so different addresses prove two objects.
        EXPECT_NE(first, second);
        EXPECT_EQ(typeid(*first), typeid(*second));
        for (const Visitor* visitor : {first, second}) {
            EXPECT_EQ(visitor->getName(), nameOfClone);
            EXPECT_EQ(visitor->getStatus(), status);
        }
        visitors.releaseVisitor(first);
        visitors.releaseVisitor(second);
    }
}

TEST_F(Managers, AVisitorOfTheHostsOwnIsRefused) {
    Connection connection(module, "configuration", elements({{"Address", "anything"}}));
    // Made on the test's own stack instead of coming from doGetVisitor, and marked as arriving
    // from the host's side.
    Visitor foreign;
    foreign.setLastVisited(&connection.host);
    connection.top.doAccept(foreign);
    EXPECT_EQ(foreign.getStatus(), ERROR_INVALID_FUNCTION);
}

} // namespace
} // namespace pyx::test
