/*
 * Checks how settings are read from, written to and removed from the registry, in the part local
 * to one installation and in the part that is shared. Each test prepares keys through the registry
 * fixture, calls Settings or a setting object, and looks at both the answer and what the registry
 * holds afterwards. The uninstall test builds up and clears the same keys in a fixed sequence, so
 * its calls depend on their order. The last test covers the rules by which an edition's prefix
 * accepts a device.
 */
#include "export/common/settings/Settings.h"

#include "export/common/errors/Exception.h"
#include "tests/support/ComponentTest.h"

#include <sddl.h>

namespace pyx::test {
namespace {

using testing::ElementsAre;

const std::string vendorKey = "Software\\PyxLaser";

class StoredSettings : public ComponentTest {
protected:
    static RegistryKey64 open(const std::string& path, REGSAM access = RegistryKey::writeAccess) {
        return {path, true, HKEY_LOCAL_MACHINE, access};
    }

    /// Keeps everybody from reading a key for as long as the result lives.
    static auto denyReading(const std::string& path) {
        const auto protect = [](HKEY key, const char* rights) {
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            ConvertStringSecurityDescriptorToSecurityDescriptorA(rights, SDDL_REVISION_1, &descriptor,
                                                                 nullptr);
            EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
            LocalFree(descriptor);
        };
        // Opened with full access before the rights are taken away. Windows checks access when a
        // key is opened, so this handle can still restore the rights when the result is released.
        auto* key = new RegistryKey64(open(path, KEY_ALL_ACCESS));
        protect(key->getHandle(), "D:(A;;0x1F;;;WD)"); // all that deleting needs, but not READ_CONTROL
        return std::shared_ptr<RegistryKey64>(key, [protect](RegistryKey64* denied) {
            protect(denied->getHandle(), "D:(A;;KA;;;WD)");
            delete denied;
        });
    }
};

TEST_F(StoredSettings, ADefaultIsWrittenBackOnlyWhereTheSuiteIsInstalled) {
    constexpr DwordSetting shared{sections::ip1Settings, "Timeout", 5000, Scope::shared};
    const std::string key = sharedKey + "Ip1\\Settings";
    EXPECT_EQ(shared.read(), 5000u);
    EXPECT_EQ(registry.dword(key, "Timeout"), 5000u);

    registry.set(key, "Timeout", 7);
    EXPECT_EQ(shared.read(), 7u);

    // Two letters would fit into the four bytes of a DWORD, so it is the type that gives the value
    // away. It counts as missing and is replaced by the default.
    registry.set(key, "Timeout", "ab");
    EXPECT_EQ(shared.read(), 5000u);
    EXPECT_EQ(registry.dword(key, "Timeout"), 5000u);

    registry.remove(vendorKey);
    // Starts with a value other than the default, to show that the output is filled even though
    // the call returns false and stores nothing.
    std::uint32_t number = 1;
    std::string text;
    EXPECT_FALSE(Settings().getDwordWithDefault("Settings\\", "Number", number, 5000, Scope::local));
    EXPECT_FALSE(Settings().getStringWithDefault("Settings\\", "Text", text, "default", Scope::local));
    Data bytes("left over");
    EXPECT_FALSE(
        Settings().getBinaryWithDefault("Settings\\", "Bytes", bytes, Data("default"), Scope::local));
    EXPECT_EQ(number, 5000u);
    EXPECT_EQ(text, "default");
    EXPECT_EQ(bytes.text(), "default");
    EXPECT_FALSE(registry.has(vendorKey));
}

TEST_F(StoredSettings, ValuesComeBackAsStoredOrWithAReason) {
    Settings settings;
    Data bytes;
    EXPECT_FALSE(settings.getBinary("A\\B", "Bytes", bytes, Scope::local));
    // The two errors tell the cases apart: ERROR_FILE_NOT_FOUND while the key itself is missing,
    // ERROR_NOT_FOUND below, where the key exists but has no such value.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(settings.setString("A\\B", "Text", "%WINDIR%", Scope::local));
    EXPECT_FALSE(settings.getBinary("A\\B", "Bytes", bytes, Scope::local));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    // True this time, because the default could be stored; the plain read that follows finds its
    // three zero bytes.
    EXPECT_TRUE(settings.getBinaryWithDefault("A\\B", "Bytes", bytes, Data(3, 0), Scope::local));
    EXPECT_TRUE(settings.getBinary("A\\B", "Bytes", bytes, Scope::local));
    EXPECT_EQ(bytes.text(), std::string(3, '\0'));

    std::string text;
    std::uint32_t number = 1;
    EXPECT_TRUE(settings.getString("A\\B", "Text", text, Scope::local));
    // The text comes back as it was stored, with the variable not expanded.
    EXPECT_EQ(text, "%WINDIR%");
    EXPECT_FALSE(settings.getDword("A\\B", "Text", number, Scope::local));
    // "%WINDIR%" is longer than the four bytes offered for a DWORD, so the query reports a lack of
    // room, and the caller's number stays as it was.
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(number, 1u);

    EXPECT_EQ(settings.deleteValue("A\\B", "Text", Scope::local), 0u);
    EXPECT_EQ(settings.deleteValue("A\\B", "Text", Scope::local), ERROR_FILE_NOT_FOUND);
    // Takes the subkey B along. A second attempt throws, whereas deleting a missing value just
    // returns the error code.
    EXPECT_TRUE(settings.deleteKey("A", Scope::local));
    EXPECT_THROW(settings.deleteKey("A", Scope::local), Win32Exception);

    // A request to delete all of Software must leave the tree standing.
    RegistryKey64::deleteKeyTree("Software", HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(registry.has(localKey));
}

// Wine drops the descriptor that a key is created with, so it is applied afterwards here.
TEST_F(StoredSettings, TheDescriptorForKeysGrantsEveryoneAllAndIsInherited) {
    // Full access includes the rights to write and to read the descriptor, which the next steps
    // need.
    const RegistryKey64 key = open("Software\\Upper\\Lower", KEY_ALL_ACCESS);
    SecurityEveryone(true).doApply(key.getHandle());

    // A security descriptor begins with a structure that has DWORD members, so a plain byte array
    // might be misaligned for it.
    alignas(DWORD) BYTE descriptor[256];
    DWORD size = sizeof descriptor;
    ASSERT_EQ(RegGetKeySecurity(key.getHandle(), DACL_SECURITY_INFORMATION, descriptor, &size),
              ERROR_SUCCESS);
    char* rights = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &rights, nullptr);
    // Allows (A) everyone (WD) all access (GA), and passes this on to subkeys (CI).
    EXPECT_THAT(rights, testing::HasSubstr("(A;CI;GA;;;WD)"));
    LocalFree(rights);
}

TEST_F(StoredSettings, UninstallTakesOnlyWhatNobodyElseNeeds) {
    const std::string ip1Settings = sharedKey + "Ip1\\Settings";
    // Sets up an installation, uninstalls it and names what is left. Each call writes the shared
    // and the local value anew, so a call does not depend on these having survived the one before.
    const auto uninstall = [&](bool keepStores, const std::string& unreadable = {}) {
        registry.set(ip1Settings, "Timeout", 1);
        // The stores are kept when DeleteStoreOnUninstall is present with the value 0. The other
        // name leaves that value unset, which lets them go.
        registry.set(localKey + "Settings", keepStores ? "DeleteStoreOnUninstall" : "Other", 0);
        // Lives until the lambda returns, so the key stays unreadable throughout the deletion and
        // the checks after it.
        const auto denial = unreadable.empty() ? nullptr : denyReading(unreadable);
        Settings().deleteLocalTree();
        EXPECT_FALSE(registry.has(localKey));
        // Asks from the widest key to the narrowest: without the vendor key nothing is left, and
        // without the shared settings only the stores can be what keeps it.
        return !registry.has(vendorKey)    ? "nothing"
               : registry.has(ip1Settings) ? "all that is shared"
                                           : "the stores";
    };

    registry.set(suiteKey + "Local\\other", "Value", 1);
    EXPECT_STREQ(uninstall(false), "all that is shared");
    // A key that can't be read counts as one that is still in use, so the outcome is the same as
    // with the other installation in plain view.
    EXPECT_STREQ(uninstall(false, suiteKey + "Local"), "all that is shared");
    registry.remove(suiteKey + "Local\\other");

    registry.set(sharedKey + "ScannerStore", "Scanner", 1);
    EXPECT_STREQ(uninstall(true), "the stores");
    EXPECT_STREQ(uninstall(true, sharedKey + "ScannerStore"), "the stores");
    EXPECT_STREQ(uninstall(false), "nothing");
    // The wish to keep stores holds nothing back here, as the call before has removed the only
    // one.
    EXPECT_STREQ(uninstall(true), "nothing");
}

TEST_F(StoredSettings, AnswerTheSuitesQuestions) {
    registry.set(localKey + "Runtime\\SupportedDevices", "ACME One", 1);
    registry.set(localKey + "Runtime\\SupportedDevices", "Acme Two", 0);
    registry.set(localKey + "Runtime\\SupportedDevices", "Ac", 1);
    std::list<std::string> devices;
    // The prefix is matched without regard to case and cut off, so "ACME One" becomes "One". "Acme
    // Two" is switched off by its 0, and "Ac" is shorter than the prefix.
    Settings().getSupportedDevices(devices, "acme ");
    EXPECT_THAT(devices, ElementsAre("One"));

    std::string transport;
    // HBN1 is still listed when HBN3 is added, so the second round shows that HBN3 takes
    // precedence.
    for (const char* listed : {"HBN1", "HBN3"}) {
        registry.set(localKey + "Transports\\Network", listed, 1);
        Settings().getNetworkTransport(transport);
        EXPECT_EQ(transport, listed);
    }
}

TEST(Editions, ServeTheDevicesOfTheirBrand) {
    const struct {
        const char *prefix, *device;
        bool served;
    } cases[] = {
        {"zt__", "Anything", true},
        {"zt__", "Torq 5", false},
        {"zt__", "Torq Generic", true},
        {"zt__", "Torq:Printer", true},
        {"qb__", "Torq 5", true},
        {"qb__", "torq 5", false},
        {"qp__", "", true},
        {"qh__", "Vextrel 1", true},
        {"mv__", "Vextrel 1", false},
        {"qhqb", "Torq", false},
        {"aa__", "Morvane", false},
    };
    // Only the first two characters of the prefix decide: "qb__" serves a device that "qhqb"
    // refuses. Case matters in the device's name, as the pair under "qb__" shows.
    for (const auto& [prefix, device, served] : cases)
        EXPECT_EQ(editionServes(prefix, device), served) << prefix << " " << device;

    std::string path;
    // The path is filled in although the result is false. Its last part is the first four letters
    // of the module's name, "kern" for kernel32.
    EXPECT_FALSE(getScopeKey(GetModuleHandleA("kernel32"), Scope::local, path));
    EXPECT_EQ(path, "Software\\Morvane Tools\\Pyx\\Local\\kern\\");
}

} // namespace
} // namespace pyx::test
