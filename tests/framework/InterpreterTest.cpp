/*
 * Checks that the manager which makes commands out of XML follows the registry's list of
 * interpreter libraries. Each test edits that list through the fixture's registry and then asks
 * for a command on an NPA packet; whether that command expects a response tells whether the NPA
 * interpreter was found. The manager is reached through getInstance, so a test cannot count on a
 * fresh one.
 */
#include "framework/commands/InterpreterManager.h"
#include "framework/commands/NpaComponents.h"

#include "tests/support/ComponentTest.h"
#include "tests/support/RecordingLayer.h"

#include <future>

namespace pyx::test {
namespace {

class Interpreters : public ComponentTest {
protected:
    static bool knowsNpa(const std::string& more = "") {
        return InterpreterManager::getInstance()
            .makeCommand("<Data>A5000110</Data>" + more)
            ->isResponseExpected();
    }

    const std::string section = localKey + "Interpreters";
};

TEST_F(Interpreters, TheVeryNextLookUpSeesAChangeOfTheList) {
    registry.remove("Software");
    EXPECT_FALSE(knowsNpa());

    // The list goes once by its own key and once with suiteKey. The look-up before its return
    // makes sure that its absence was seen first.
    for (const std::string& removed : {section, suiteKey}) {
        EXPECT_FALSE(knowsNpa());
        listNpaInterpreter();
        EXPECT_TRUE(knowsNpa());
        registry.remove(removed);
        EXPECT_FALSE(knowsNpa());
    }

    // A watch ends with the thread that set it.
    registry.set(section, "Broken", "no such file.dll");
    EXPECT_FALSE(std::async(std::launch::async, [] { return knowsNpa(); }).get());
    listNpaInterpreter();
    EXPECT_TRUE(knowsNpa());
    // Only a value goes and the key stays, so a change of values alone has to be noticed too.
    ASSERT_EQ(RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, section.c_str(), "NPA"), ERROR_SUCCESS);
    EXPECT_FALSE(knowsNpa());
}

TEST_F(Interpreters, AnUnchangedListIsNotReadAgain) {
    registry.set(section, "NPA", "no such file.dll");
    EXPECT_FALSE(knowsNpa());

    // A registry that the watch on the first cannot see. A look-up that read the list anew would find the
    // library there.
    const std::string other = "Software\\Ip1TestOther" + std::to_string(GetCurrentProcessId());
    OwnedKey second;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, other.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              Out(second), nullptr),
              ERROR_SUCCESS);
    registry.overrideMachine(second.get());
    listNpaInterpreter();
    const bool readAgain = knowsNpa();
    registry.overrideMachine(nullptr);
    RegDeleteTreeA(HKEY_CURRENT_USER, other.c_str());
    EXPECT_FALSE(readAgain);

    // Back in the first registry, a change is still noticed.
    listNpaInterpreter();
    EXPECT_TRUE(knowsNpa());
}

TEST_F(Interpreters, LibrariesThatFailAreSkippedButNotStoodInFor) {
    registry.set(section, "Absent", "no such file.dll");
    registry.set(section, "Foreign", "kernel32.dll");
    listNpaInterpreter();

    EXPECT_TRUE(knowsNpa());
    EXPECT_TRUE(knowsNpa("<Interpreter>NPA</Interpreter>"));
    EXPECT_TRUE(knowsNpa("<Interpreter>npa</Interpreter>"));
    EXPECT_FALSE(knowsNpa("<Interpreter>Foreign</Interpreter>"));
    EXPECT_FALSE(knowsNpa("<Interpreter>Unlisted</Interpreter>"));
}

TEST_F(Interpreters, NpaReadsAdapterVariables) {
    listNpaInterpreter();
    const AdapterVariableId wanted[] = {{6, 0}, {6, 12}};
    const OwnedCommand query =
        InterpreterManager::getInstance().makeCommand(makeAdapterVariableQuery(wanted));
    EXPECT_EQ(query->text(), hex("A5 00 08 50 E0 D7 00 06 00 06 0C"));

    // The third byte counts what follows it, here 12. Each variable comes as its pair, a length
    // and that many bytes: 06 00 02 is followed by 00 AA, and 06 0C 00 by nothing.
    const std::string reply = hex("A5 00 0C 80 E0 D7 00  06 00 02 00 AA  06 0C 00");
    ASSERT_EQ(query->parseResponse(Data(reply)), 0u);
    EXPECT_EQ(query->getResponse(),
              "<Component><Comp>\x06</Comp><Vid>" + hex("00") + "</Vid><Data>" + hex("00 AA") +
                  "</Data></Component>"
                  "<Component><Comp>\x06</Comp><Vid>\x0C</Vid><Data></Data></Component>");

    // The first three end inside the first value, before the second length and right after D7; the
    // fourth is whole but has D8 for D7. None may leave the earlier response standing.
    for (const std::string& wrong :
         {reply.substr(0, 11), reply.substr(0, 14), reply.substr(0, 6), hex("A5 00 04 80 E0 D8 00")}) {
        EXPECT_NE(query->parseResponse(Data(wrong)), 0u);
        EXPECT_EQ(query->getResponse(), "");
    }
}

} // namespace
} // namespace pyx::test
