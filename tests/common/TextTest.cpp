/*
 * Pins down the text and byte helpers by their edge cases: error texts and codes, numbers, wide
 * and narrow text, elements in tagged text, and the Data buffer. The tests share no state. Their
 * tables hold malformed input next to plain input, because callers get a defined result for both.
 */
#include "export/common/text/Text.h"
#include "export/common/errors/Exception.h"
#include "export/common/text/Data.h"
#include "export/common/text/Elements.h"
#include "export/common/text/StringBuilder.h"

#include "tests/support/RecordingLayer.h"

#include <gmock/gmock.h>

namespace pyx::test {
namespace {

using testing::Not;
using testing::StartsWith;

TEST(Exceptions, ErrorTextsShowTheCodeAndTheSystemsWords) {
    EXPECT_THAT(Win32Exception("", 5, "", 0).getErrorText(),
                testing::AllOf(StartsWith("Win32(5) Access"), Not(testing::HasSubstr("\n"))));
    EXPECT_EQ(Win32Exception("", 0, "", 0).getErrorText(), "");
    // The base class prints the code as signed, the socket class as unsigned. Where the system has
    // no words for a code, the text gives the error of that look-up instead.
    EXPECT_EQ(Exception("", 0xFFFFFFFE, "", 0).getErrorText(), "-2");
    EXPECT_EQ(WinSockException("", 0xFFFFFFFE, "", 0).getErrorText(),
              "WINSOCK(4294967294) Error getting message:317");
}

TEST(Exceptions, NothingThrownPassesForSuccess) {
    EXPECT_EQ(codeOf([] { THROW_WIN32("", 5); }), 5u);
    // A thrown code of 0 would read as success, so it is replaced, as is a thrown value that
    // carries no code.
    EXPECT_EQ(codeOf([] { THROW_WIN32("", 0); }), ERROR_INTERNAL_ERROR);
    EXPECT_EQ(codeOf([] { throw std::bad_alloc(); }), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(codeOf([] { throw "plain text"; }), ERROR_INTERNAL_ERROR);
}

TEST(Text, NumbersAndBytesBecomeText) {
    const char* nothing = nullptr;
    EXPECT_EQ((StringBuilder(nothing) << "rc=" << nothing << -5L << " " << 0xFFFFFFFFUL).str(),
              "rc=-5 4294967295");
    EXPECT_EQ(toString(-5, 10), "-5");
    EXPECT_EQ(toString(-1, 16), "ffffffff");
    EXPECT_EQ(toHexDump("\x0A\xFF", 2), "0a ff ");
    EXPECT_EQ(bytesToHex("\x0A\xFF", 2), "0aff");
    EXPECT_EQ(bytesToHex(nullptr, 4) + toHexDump("x", -1), "");
}

TEST(Text, AnyTextGivesANumber) {
    // An x in second place drops the first two characters, whatever the first is. G counts as a
    // zero digit, so 12G4 is 0x1204 = 4612. Of nine digits the last eight stay: 0x23456789 =
    // 591751049.
    for (const auto& [text, value] : std::map<std::string, int>{{"0x1A", 26},
                                                                {"0X1A", 26},
                                                                {"9xff", 255},
                                                                {"12G4", 4612},
                                                                {"x", 0},
                                                                {"", 0},
                                                                {"123456789", 591751049}})
        EXPECT_EQ(parseHex(text), value) << text;
    for (const auto& [text, value] :
         std::map<std::string, int>{{" +13a", 13}, {"-4", -4}, {"a1", 0}, {"--1", 0}, {" ", 0}})
        EXPECT_EQ(parseLeadingDecimal(text), value) << text;
}

TEST(Text, WideAndNarrow) {
    // This conversion stops at the zero byte; the one below keeps it and what follows.
    EXPECT_EQ(toWideString(hex("E9 00 41")), L"\u00E9");
    EXPECT_EQ(toWideStringFromCodePage(hex("C3 A9 00 41"), CP_UTF8), std::wstring(L"\u00E9\0A", 3));
    EXPECT_EQ(toNarrowString(L"\u00E9"), "\xE9");
    // One character without a narrow form empties the whole result, not just its own place.
    EXPECT_EQ(toNarrowString(L"a\u0100"), "");
}

TEST(Elements, AreFoundByTheirExactName) {
    // A closing tag must stand somewhere, or nothing is found and the value stays untouched. If it
    // stands only before the opening tag, the value runs to the end of the text.
    const std::pair<const char*, const char*> cases[] = {
        {"<PortType>t</PortType><Port>1</Port><Port>2</Port>", "1"},
        {"<Port></Port>", ""},
        {"<Port x=1>v</Port>", "v"},
        {"</Port><Port>rest", "rest"},
        {"<port>1</port><PortType>t</PortType>", "untouched"},
        {"<Port>open", "untouched"},
    };
    for (const auto& [text, expected] : cases) {
        std::string value = "untouched";
        const bool found = getElement(text, "Port", value);
        EXPECT_EQ(value, expected) << text;
        EXPECT_EQ(found, value != "untouched") << text;
    }
}

TEST(Elements, SettingOneMovesItToTheEnd) {
    // Only the first plain element is removed, and one with an attribute stays. An opening tag
    // that is never closed is cut off together with all that follows it.
    const std::pair<const char*, const char*> cases[] = {
        {"<A>1</A><B>2</B>", "<B>2</B><A>3</A>"},
        {"<A>1</A><A>2</A>", "<A>2</A><A>3</A>"},
        {"<A x=1>1</A>", "<A x=1>1</A><A>3</A>"},
        {"</A>b<A>rest", "</A>b<A>3</A>"},
    };
    for (const auto& [before, after] : cases) {
        std::string text = before;
        setElement(text, "", "ignored");
        setElement(text, "A", "3");
        EXPECT_EQ(text, after);
    }
}

TEST(Elements, ASecretThatIsReadToTheEndOfTheTextIsHiddenThatFar) {
    for (const char* text : {"<Key </Key>secret", "<KeyType></Key><Key></Key>secret"})
        EXPECT_EQ(withoutValue(text, "Key"), "<Key></Key>") << text;
}

TEST(Data, ItsContentIsAlwaysTheUnreadBytes) {
    Data data("12345");
    data.consume(2, false);
    // Only 345 is left, so consuming four bytes changes nothing. The 6 then makes it 3456, and
    // appending the buffer to itself doubles that.
    data.consume(4, false);
    data.append("6", 1);
    data.append(data);
    EXPECT_EQ(data.text(), "34563456");

    data.setStatus(1460);
    const Data copy = data;
    EXPECT_EQ(copy.text(), "34563456");
    EXPECT_EQ(copy.getStatus(), 1460u);

    EXPECT_FALSE(data.replace("123456789", 9));
    EXPECT_TRUE(data.replace("ab", 2));
    EXPECT_EQ(data.text(), "ab");
    data.consume(2, true);
    EXPECT_EQ(data.getBytes(), nullptr);
    data.clear();
    EXPECT_EQ(data.getStatus(), 0u);

    EXPECT_TRUE(Data(0, 255).isEmpty());
    EXPECT_TRUE(Data(nullptr, 4).isEmpty());
}

TEST(Data, AnNpaPacketTooShortForACommandHasCommandZero) {
    Data packet(hex("A5 00 05 10 27 99"));
    // The command is the fifth unread byte; after two are consumed only four remain.
    EXPECT_EQ(NpaData(packet).getCommand(), 0x27);
    packet.consume(2, false);
    EXPECT_EQ(NpaData(packet).getCommand(), 0);
}

} // namespace
} // namespace pyx::test
