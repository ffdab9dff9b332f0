/*
 * Checks that a configuration connection opens whatever its address is, answers the two variable
 * visitors with success, and turns an unknown visitor or a write into ERROR_INVALID_FUNCTION
 * instead of passing over it in silence.
 */
#include "tests/system/SystemTest.h"

namespace pyx::test {
namespace {

using Configuration = SystemTest;

TEST_F(Configuration, AnswersTheVisitorsOfItsVariablesAndNothingElse) {
    Connection connection(module, "configuration", elements({{"Address", "anything"}}));
    EXPECT_EQ(connection.top.getName(), "configurationConnection");
    EXPECT_EQ(connection.open(), 0u);

    EXPECT_EQ(connection.walk(vars::portname), 0u);
    EXPECT_EQ(connection.walk(vars::trueEndOfJob), 0u);
    EXPECT_EQ(connection.walk("noSuchVisitor"), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(connection.write("data"), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(connection.close(), 0u);
}

} // namespace
} // namespace pyx::test
