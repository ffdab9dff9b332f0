#include "export/common/security/FirewallException.h"

#include "export/common/system/Com.h"
#include "export/common/system/OsVersion.h"
#include "export/common/threads/Thread.h"

#include <netfw.h>

#include <algorithm>
#include <vector>

namespace pyx {
namespace {

constexpr LONG anyProtocol = 256;

struct Permission {
    bool exists = false;
    bool enabled = false;
};

/// For where the caller is told only that something failed.
template <class Action>
std::uint32_t succeedOrFail(Action action) {
    return codeOf(action) == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

bool isSamePath(std::wstring_view left, std::wstring_view right) {
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
    return std::ranges::equal(left, right, {}, lower, lower);
}

/// The firewall from Windows Vista on.
class Rules {
public:
    void add(const std::wstring& program, const std::wstring& name, bool enabled) {
        getProperty(*policy_, &INetFwPolicy2::get_CurrentProfileTypes); // fails unless the firewall runs
        const auto rule = createComObject<NetFwRule, INetFwRule>();
        checkCom(rule->put_Name(toBstr(name).get()));
        checkCom(rule->put_ApplicationName(toBstr(program).get()));
        checkCom(rule->put_Description(toBstr(name).get()));
        // Windows refuses this on a rule for any protocol, which covers every port as it is.
        rule->put_LocalPorts(toBstr(L"*").get());
        checkCom(rule->put_Grouping(toBstr(L"").get()));
        checkCom(rule->put_InterfaceTypes(toBstr(L"ALL").get()));
        checkCom(rule->put_Profiles(NET_FW_PROFILE2_ALL));
        checkCom(rule->put_Action(NET_FW_ACTION_ALLOW));
        checkCom(rule->put_Enabled(toVariantBool(enabled)));
        checkCom(rules_->Add(rule.get()));
    }

    Permission query(const std::wstring& program) {
        Permission permission;
        for (const auto& rule : rulesOf(program)) {
            if (getProperty(*rule, &INetFwRule::get_Protocol) != anyProtocol)
                continue;
            permission.exists = true;
            if (getProperty(*rule, &INetFwRule::get_Enabled))
                permission.enabled = true;
        }
        return permission;
    }

    void remove(const std::wstring& program) {
        for (const auto& rule : rulesOf(program))
            checkCom(rules_->Remove(getProperty(*rule, &INetFwRule::get_Name).get()));
    }

private:
    std::vector<ComPtr<INetFwRule>> rulesOf(const std::wstring& program) {
        std::vector<ComPtr<INetFwRule>> found;
        const auto walk = queryInterface<IEnumVARIANT>(*getProperty(*rules_, &INetFwRules::get__NewEnum));
        for (VARIANT item{}; checkCom(walk->Next(1, &item, nullptr)) == S_OK; item = {}) {
            const Owned<VARIANT*, clearVariant> held(&item);
            checkCom(VariantChangeType(&item, &item, 0, VT_DISPATCH));
            auto rule = queryInterface<INetFwRule>(*V_DISPATCH(&item));
            const OwnedBstr application = getProperty(*rule, &INetFwRule::get_ApplicationName);
            if (application && isSamePath(application.get(), program))
                found.push_back(std::move(rule));
        }
        return found;
    }

    static void clearVariant(VARIANT* variant) { VariantClear(variant); }

    Apartment apartment_;
    ComPtr<INetFwPolicy2> policy_ = createComObject<NetFwPolicy2, INetFwPolicy2>();
    ComPtr<INetFwRules> rules_ = getProperty(*policy_, &INetFwPolicy2::get_Rules);
};

/// The current profile of the older firewall. Later systems still offer it.
class Profile {
public:
    void add(const std::wstring& program, const std::wstring& name, bool enabled) {
        const auto application = createComObject<NetFwAuthorizedApplication, INetFwAuthorizedApplication>();
        checkCom(application->put_ProcessImageFileName(toBstr(orOwnProgram(program)).get()));
        checkCom(application->put_Name(toBstr(name).get()));
        checkCom(application->put_Enabled(toVariantBool(enabled)));
        checkCom(applications()->Add(application.get()));
    }

    Permission query(const std::wstring& program) {
        ComPtr<INetFwAuthorizedApplication> application;
        const HRESULT result = applications()->Item(toBstr(orOwnProgram(program)).get(), Out(application));
        if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
            result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
            return {};
        checkCom(result);
        return {.exists = true,
                .enabled =
                    getProperty(*application, &INetFwAuthorizedApplication::get_Enabled) != VARIANT_FALSE};
    }

    void remove(const std::wstring& program) {
        const std::wstring path = orOwnProgram(program);
        checkCom(path.empty() ? E_OUTOFMEMORY : applications()->Remove(toBstr(path).get()));
    }

private:
    static std::wstring orOwnProgram(const std::wstring& program) {
        wchar_t own[1024];
        return program.empty() ? std::wstring(own, GetModuleFileNameW(nullptr, own, std::size(own)))
                               : program;
    }

    ComPtr<INetFwAuthorizedApplications> applications() {
        return getProperty(*profile_, &INetFwProfile::get_AuthorizedApplications);
    }

    Apartment apartment_{COINIT_DISABLE_OLE1DDE};
    ComPtr<INetFwMgr> manager_ = createComObject<NetFwMgr, INetFwMgr>();
    ComPtr<INetFwPolicy> policy_ = getProperty(*manager_, &INetFwMgr::get_LocalPolicy);
    ComPtr<INetFwProfile> profile_ = getProperty(*policy_, &INetFwPolicy::get_CurrentProfile);
};

bool hasRules() {
    return OsVersion::getInstance().isVistaOrLater();
}

/// The firewall came with the second service pack of XP, and with the first of Server 2003.
bool hasFirewall() {
    const OsVersion& system = OsVersion::getInstance();
    switch (system.getVersionCode()) {
    case OsVersion::windowsXp:
        return system.getServicePackMajor() >= 2;
    case OsVersion::windowsServer2003:
        return system.getServicePackMajor() >= 1;
    default:
        return system.isXpOrLater();
    }
}

/// Does the work on a thread of its own, so that the caller's apartment is left alone, and waits for it.
template <class Work>
std::uint32_t withProfile(Work work) {
    if (!hasFirewall())
        return ERROR_NOT_SUPPORTED;

    std::uint32_t result = ERROR_INTERNAL_ERROR; // stays if the profile is never reached
    auto step = [&] {
        Profile profile;
        result = codeOf([&] { return work(profile); });
    };
    RunnableFunction runnable([](void* argument) { return codeOf(*static_cast<decltype(step)*>(argument)); },
                              &step);
    codeOf([&] { Thread(runnable).launch(); });
    return result;
}

} // namespace

bool FirewallException::isAvailable() {
    return withProfile([](Profile&) {}) == ERROR_SUCCESS;
}

std::uint32_t FirewallException::addRule(const std::wstring& program, const std::wstring& name,
                                         bool enabled) {
    if (hasRules())
        return succeedOrFail([&] { Rules().add(program, name, enabled); });
    return withProfile([&](Profile& profile) { profile.add(program, name, enabled); });
}

std::uint32_t FirewallException::queryRule(const std::wstring& program, bool& enabled, bool& exists) {
    Permission permission;
    const std::uint32_t result = hasRules()
                                     ? succeedOrFail([&] { permission = Rules().query(program); })
                                     : withProfile([&](Profile& profile) {
                                           return succeedOrFail([&] { permission = profile.query(program); });
                                       });
    enabled = permission.enabled;
    exists = permission.exists;
    return result;
}

std::uint32_t FirewallException::removeRules(const std::wstring& program) {
    if (hasRules())
        return succeedOrFail([&] { Rules().remove(program); });
    return withProfile([&](Profile& profile) { profile.remove(program); });
}

} // namespace pyx
