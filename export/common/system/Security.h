#pragma once

#include "export/common/system/Owned.h"

#include <vector>

namespace pyx {

/// Security attributes for the system's create functions. Off NT they carry no descriptor.
class Security {
public:
    Security();
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;
    virtual ~Security() = default;

    virtual SECURITY_ATTRIBUTES* getSecurityAttributes() { return &attributes_; }
    /// Replaces the access-control list of an existing kernel object.
    virtual void doApply(HANDLE object);
    /// Replaces the access-control list of an existing registry key.
    virtual void doApply(HKEY key);

protected:
    bool isApplicable() const { return applicable_; }

    /// Handles made with them stay out of the processes that a host starts: an inherited log file
    /// could not be deleted while such a child lives.
    SECURITY_ATTRIBUTES attributes_{sizeof attributes_, nullptr, FALSE};

private:
    bool applicable_;
};

/// Full access for Everyone, so that the hosts of several users share the locks, the settings and the log.
class SecurityEveryone : public Security {
public:
    /// An inheritable grant is passed on to the keys created below a key.
    explicit SecurityEveryone(bool inheritable);

private:
    void setSecurityIdEveryone();

    SECURITY_DESCRIPTOR descriptor_{};
    std::vector<DWORD> list_; // an ACL and its entry, which must be DWORD-aligned
    OwnedSid everyone_;
};

} // namespace pyx
