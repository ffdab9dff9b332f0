#include "framework/commands/CommandManager.h"
#include "framework/commands/NpaComponents.h"

#include "tests/support/RecordingLayer.h"

#include <gmock/gmock.h>

namespace pyx::test {
namespace {

Data packet(const char* digits) {
    return Data(hex(digits));
}

TEST(NpaCommand, KnowsItsAnswer) {
    const struct {
        const char *request, *received;
        bool answers;
    } cases[] = {
        {"A5 00 03 10 27 01", "A5 00 04 80 27 01 55", true},
        {"A5 00 03 10 27 01", "A5 00 02 80 27", true},
        {"A5 00 03 10 27 01", "A5 00 03 80 27 02", false},
        {"A5 00 03 10 27 01", "A5 00 03 80 28 01", false},
        {"A5 00 03 10 27 01", "A4 00 03 80 27 01", false},
        {"A5 00 03 10 03 04", "A5 00 03 80 03 04", true},
        {"A5 00 03 10 03 04", "A5 00 04 80 03 04 00", false},
        {"A5 00 04 10 E0 71 01", "A5 00 04 80 E0 71 02", true},
        {"A5 00 04 10 E0 61 01", "A5 00 04 80 E0 61 02", true},
        {"A5 00 04 10 E0 87 01", "A5 00 04 80 E0 87 02", true},
        {"A5 00 04 10 E0 D7 01", "A5 00 04 80 E0 D7 02", false},
        {"A5 00 05 10 E0 81 01 07", "A5 00 05 80 E0 81 01 07", true},
        {"A5 00 05 10 E0 81 01 07", "A5 00 05 80 E0 81 01 F0", true},
        {"A5 00 05 10 E0 81 01 07", "A5 00 05 80 E0 81 01 08", false},
        // Either may be too short for what the other has.
        {"A5 00 03 10 27 01", "A5 00 01 80", false},
        {"A5 00 01 10", "A5 00 03 80 27 01", false},
        {"A5 00 03 10 E0 81", "A5 00 05 80 E0 81 01 07", true},
        {"", "", false},
    };
    for (const auto& [request, received, answers] : cases)
        EXPECT_EQ(NpaCommand(packet(request)).isResponse(packet(received)), answers)
            << request << " / " << received;
}

TEST(NpaCommand, IsCompleteOnlyAsOneWholePacketThatOpensNoExchange) {
    for (const char* complete :
         {"A5 00 03 00 05 02", "A5 00 01 00", "A5 00 02 00 05", "A5 00 06 00 E0 73 02 00 00"})
        EXPECT_TRUE(NpaCommand(packet(complete)).isComplete()) << complete;
    for (const char* open : {"", "A5 00 00", "A5 00 03 00 05 00", "A5 00 03 00 05 01", "A5 00 03 20 27 00",
                             "A5 00 04 00 27 00", "A5 00 06 00 E0 73 01 00 00"})
        EXPECT_FALSE(NpaCommand(packet(open)).isComplete()) << open;
}

TEST(NpaCommand, ReadsAndSetsFlagsOnlyWhereThereAreSome) {
    NpaCommand command(packet("A5 00 02 80 F0"));
    EXPECT_TRUE(command.isCommandF0OrFF());
    command.setResponseExpected(true);
    EXPECT_TRUE(command.isEqual(packet("A5 00 02 90 F0")));
    command.setResponseExpected(false);
    EXPECT_TRUE(command.isEqual(packet("A5 00 02 80 F0")));

    EXPECT_TRUE(command.isKeepWaiting(packet("A5 00 05 C0 FF 80 00 00")));
    EXPECT_FALSE(command.isKeepWaiting(packet("A5 00 05 40 FF 80 00 01")));

    NpaCommand stub(packet("A5 00 00"));
    stub.setResponseExpected(true);
    EXPECT_FALSE(stub.isResponseExpected() || stub.isWellFormed() || stub.isCommandF0OrFF() ||
                 stub.isReply(stub) || stub.isKeepWaiting(stub));
}

TEST(CommandManager, ChoosesThePrototypeByNameOrElseTakesRawData) {
    NpaCommand first;
    NullCommand second;
    first.setName("rawData");
    second.setName("rawData");
    CommandManager manager;
    manager.addCommand(&first);
    manager.addCommand(&second);

    const auto bytesOf = [&](const std::string& variables) {
        return std::string(ownCommand(manager, variables)->text());
    };
    EXPECT_EQ(bytesOf("<Data>A5000100</Data>"), hex("A5 00 01 00"));
    EXPECT_EQ(bytesOf("<CommandName>other</CommandName><Data>A5000100</Data>"), "");
    EXPECT_EQ(bytesOf(""), "");
}

TEST(NpaComponents, AnAnswerGivesEachVariableOnceAsRawBytes) {
    const std::string mac = hex("00 3C 00 3E 00 FF");
    const AdapterVariable variables[] = {{{6, 34}, asBytes("name")}, {{6, 0}, asBytes(mac)}, {{6, '<'}, {}}};
    std::string answer = makeNpaAnswer(variables);

    std::string data;
    ASSERT_TRUE(makeNpaComponentData(answer, 6, 0, data));
    EXPECT_EQ(data, mac);
    EXPECT_FALSE(makeNpaComponentData(answer, 6, 0, data));
    EXPECT_EQ(data, mac);
    EXPECT_THAT(listNpaComponents(answer), testing::ElementsAre(variables[0].name, variables[2].name));
}

TEST(NpaComponents, AValueCannotEndItsElementOrPoseAsAnotherVariable) {
    const AdapterVariable variables[] = {{{6, 34}, asBytes("a</Data>b")},
                                         {{6, 35}, asBytes("</Component><Component><Comp>x</Comp>")}};
    std::string answer = makeNpaAnswer(variables);
    EXPECT_THAT(listNpaComponents(answer), testing::ElementsAre(variables[0].name, variables[1].name));

    std::string data;
    ASSERT_TRUE(makeNpaComponentData(answer, 6, 34, data));
    EXPECT_EQ(data, "a_/Data_b");
}

} // namespace
} // namespace pyx::test
