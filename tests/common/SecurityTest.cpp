#include "export/common/log/Log.h"
#include "export/common/settings/RegistryKey.h"
#include "export/common/threads/KernelObjects.h"
#include "tests/support/ComponentTest.h"
#include "tests/support/ImportSlot.h"

#include <aclapi.h>
#include <sddl.h>

#include <tuple>
#include <vector>

namespace pyx::test {
namespace {

using testing::Each;
using testing::HasSubstr;
using testing::Not;

bool isInheritable(HANDLE handle) {
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(handle, &flags));
    return (flags & HANDLE_FLAG_INHERIT) != 0;
}

std::string rightsOf(HANDLE object) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    char* rights = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                        nullptr, &descriptor) == ERROR_SUCCESS)
        ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                             DACL_SECURITY_INFORMATION, &rights, nullptr);
    std::string text = rights ? rights : "";
    LocalFree(rights);
    LocalFree(descriptor);
    return text;
}

/// The module shares its locks, keys and log with the processes of every user, but not with those that
/// a host starts: an inherited log file, for one, could not be deleted while such a child lives.
using SharedObjects = ComponentTest;

TEST_F(SharedObjects, AreOpenToEveryoneAndStayOutOfChildProcesses) {
    const Mutex mutex(false, "", true);
    const Event event(Event::manualReset, false, "", true);
    const Semaphore semaphore(0, 1, "", true);
    for (const KernelObject* object :
         std::initializer_list<const KernelObject*>{&mutex, &event, &semaphore}) {
        EXPECT_FALSE(isInheritable(object->getHandle()));
        EXPECT_THAT(rightsOf(object->getHandle()), HasSubstr("(A;;GA;;;WD)"));
    }

    // Wine drops the attributes with which a key is made, so they are looked at on their way.
    static std::vector<bool> keys;
    static decltype(&RegCreateKeyExA) createKey;
    createKey = swapImport("RegCreateKeyExA", decltype(createKey)([](auto... arguments) {
                               const auto attributes = std::get<6>(std::tuple(arguments...));
                               keys.push_back(attributes && attributes->bInheritHandle);
                               return createKey(arguments...);
                           }));
    ASSERT_NE(createKey, nullptr);
    { const RegistryKey made(localKey + "Made\\Below", true, HKEY_LOCAL_MACHINE, RegistryKey::writeAccess); }
    swapImport("RegCreateKeyExA", createKey);
    EXPECT_THAT(keys, testing::AllOf(Not(testing::IsEmpty()), Each(false)));

    // The log file is open only while a line is written.
    static std::vector<bool> files;
    static decltype(&CreateFileA) openFile;
    openFile = swapImport("CreateFileA", decltype(openFile)([](auto... arguments) {
                              HANDLE file = openFile(arguments...);
                              if (file != INVALID_HANDLE_VALUE)
                                  files.push_back(isInheritable(file));
                              return file;
                          }));
    ASSERT_NE(openFile, nullptr);
    LOG_ERROR(ip1Transport, "a line");
    swapImport("CreateFileA", openFile);
    EXPECT_THAT(files, testing::AllOf(Not(testing::IsEmpty()), Each(false)));
    EXPECT_THAT(registry.log(), HasSubstr("a line"));
}

} // namespace
} // namespace pyx::test
