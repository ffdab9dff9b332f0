#include "export/common/system/Security.h"

#include "export/common/errors/Exception.h"
#include "export/common/system/OsVersion.h"

#include <aclapi.h>

namespace pyx {

Security::Security() : applicable_(OsVersion::getInstance().isNt()) {}

void Security::doApply(HANDLE object) {
    if (applicable_ &&
        !SetKernelObjectSecurity(object, DACL_SECURITY_INFORMATION, attributes_.lpSecurityDescriptor))
        THROW_LAST_ERROR("Security::doApply() SetKernelObjectSecurity failed ");
}

void Security::doApply(HKEY key) {
    if (!applicable_)
        return;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ACL* list = nullptr;
    if (!GetSecurityDescriptorDacl(attributes_.lpSecurityDescriptor, &present, &list, &defaulted))
        THROW_LAST_ERROR("Security::doApply() GetSecurityDescriptorDacl failed ");
    if (const DWORD error =
            SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, list, nullptr))
        THROW_WIN32("Security::doApply() SetSecurityInfo failed ", error);
}

SecurityEveryone::SecurityEveryone(bool inheritable) {
    if (!isApplicable())
        return;
    const auto check = [](BOOL succeeded) {
        if (!succeeded)
            THROW_LAST_ERROR("SecurityEveryone::SecurityEveryone() InitializeSecurityDescriptor failed");
    };

    check(InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION));
    setSecurityIdEveryone();
    if (!IsValidSid(everyone_.get()))
        THROW_LAST_ERROR("SecurityEveryone::SecurityEveryone() IsValidSid failed");

    const DWORD size = sizeof(ACL) + offsetof(ACCESS_ALLOWED_ACE, SidStart) + GetLengthSid(everyone_.get());
    list_.resize(size / sizeof(DWORD));
    auto* list = reinterpret_cast<ACL*>(list_.data());
    check(InitializeAcl(list, size, ACL_REVISION));
    check(AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, everyone_.get()));
    check(SetSecurityDescriptorDacl(&descriptor_, TRUE, list, FALSE));
    if (inheritable) {
        void* entry = nullptr;
        check(GetAce(list, 0, &entry));
        static_cast<ACE_HEADER*>(entry)->AceFlags |= CONTAINER_INHERIT_ACE;
    }
    attributes_.lpSecurityDescriptor = &descriptor_;
}

void SecurityEveryone::setSecurityIdEveryone() {
    SID_IDENTIFIER_AUTHORITY world = {SECURITY_WORLD_SID_AUTHORITY};
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, Out(everyone_)))
        THROW_LAST_ERROR("SecurityEveryone::setSecurityIdEveryone() AllocateAndInitializeSid failed");
}

} // namespace pyx
