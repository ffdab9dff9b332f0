// In their C form the interfaces are tables, of which only the entries in use need filling.
#define CINTERFACE

#include "tests/support/FakeFirewall.h"

#include "export/common/system/Win32.h"
#include "tests/support/TestBed.h"

#include <objbase.h>
#include <oleauto.h>

#include <initguid.h>
#include <netfw.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace pyx::test {
namespace {

using Rule = FakeFirewall::Rule;

// The table entries are plain functions without captures, so they reach the lists, the counts and
// `denied` through this pointer. It is set only while a FakeFirewall exists.
FakeFirewall* firewall = nullptr;

/// Serves for every interface: each uses the fields that it needs.
struct Object {
    // Must stay the first member: a COM caller takes the first pointer in the object for its table
    // of methods.
    const void* table;
    IID interfaceId;
    Rule rule{};
    // Index of the rule that an enumerator gives next.
    std::size_t position = 0;
    // For a class factory, the class that it creates.
    CLSID product{};
    // The reference that whoever makes the object owns.
    ULONG references = 1;
};

// Valid only for pointers that come from make(), since the cast checks nothing.
Object& objectOf(void* self) {
    return *static_cast<Object*>(self);
}

Rule& ruleOf(void* self) {
    return objectOf(self).rule;
}

HRESULT queryInterface(void* self, const IID& id, void** out) {
    const bool known = id == IID_IUnknown || id == objectOf(self).interfaceId;
    *out = known ? self : nullptr;
    // `known` counts as 1 or 0, so a refused request adds no reference.
    objectOf(self).references += known;
    return known ? S_OK : E_NOINTERFACE;
}

// Counts down in the firewall as well, so every object has to be released before the FakeFirewall
// is destroyed.
ULONG release(void* self) {
    const ULONG left = --objectOf(self).references;
    if (left == 0) {
        --firewall->objectsAlive;
        delete &objectOf(self);
    }
    return left;
}

/// Fills an interface's table, and names the interface.
template <class Table>
IID describe(Table& table);

// Creates an object with one reference, which passes to the caller. Each interface has one static
// table, filled again with the same functions at every call. Entries that neither this function
// nor describe() fills stay null, so a method that the code under test starts to call must first
// be served there.
template <class Interface>
HRESULT make(Interface** out, const Rule& rule = {}) {
    static std::remove_cvref_t<decltype(*Interface::lpVtbl)> table{};
    table.QueryInterface = [](auto* self, const IID& id, void** other) {
        return queryInterface(self, id, other);
    };
    table.AddRef = [](auto* self) { return ++objectOf(self).references; };
    table.Release = [](auto* self) { return release(self); };
    // Factories, collections and enumerators count too, not just rules.
    ++firewall->objectsMade;
    ++firewall->objectsAlive;
    *out = reinterpret_cast<Interface*>(new Object{&table, describe(table), rule});
    return S_OK;
}

// Makes an object and hands it out under the interface asked for. The references go 1, 2, 1 when
// the interface is known; otherwise 1, 1, 0, which deletes the object again.
template <class Interface>
HRESULT makeAs(const IID& id, void** out) {
    Interface* object = nullptr;
    make(&object);
    const HRESULT result = queryInterface(object, id, out);
    release(object);
    return result;
}

// Turns an assignment into an expression that yields S_OK, as SERVE needs for its result.
template <class Target, class Value>
HRESULT assign(Target& target, const Value& value) {
    target = value;
    return S_OK;
}

// Stores a copy of the rule, so later changes through the caller's object do not reach the list.
HRESULT append(std::vector<Rule>& list, void* rule) {
    list.push_back(ruleOf(rule));
    return S_OK;
}

// Removes one entry at most: of two with the same value the later stays. The comparison is exact,
// and finding nothing is still a success.
HRESULT removeFirst(std::vector<Rule>& list, std::wstring Rule::*field, const std::wstring& value) {
    if (const auto found = std::ranges::find(list, value, field); found != list.end())
        list.erase(found);
    return S_OK;
}

// A null BSTR stands for an empty string by COM's convention. Any other result is the caller's to
// free.
BSTR copyOf(const std::wstring& text) {
    return text.empty() ? nullptr : SysAllocString(text.c_str());
}

/// A method with one argument, `value`.
#define SERVE(method, result)                                                                \
    table.method = []([[maybe_unused]] auto* self, [[maybe_unused]] auto value) -> HRESULT { \
        return firewall->denied == #method ? E_ACCESSDENIED : (result);                      \
    }

// Each specialisation has to precede the first code that makes its interface: the rule comes
// before the enumerator, that before the rule collection, and that before the policy. In SERVE the
// result is evaluated only if the method is not denied, so a refused call changes nothing.
template <>
IID describe(INetFwRuleVtbl& table) {
    SERVE(get_Name, assign(*value, copyOf(ruleOf(self).name)));
    SERVE(get_ApplicationName, assign(*value, copyOf(ruleOf(self).program)));
    SERVE(get_Protocol, assign(*value, ruleOf(self).protocol));
    SERVE(get_Enabled, assign(*value, ruleOf(self).enabled ? VARIANT_TRUE : VARIANT_FALSE));
    SERVE(put_Name, assign(ruleOf(self).name, value));
    SERVE(put_ApplicationName, assign(ruleOf(self).program, value));
    SERVE(put_Description, assign(ruleOf(self).description, value));
    SERVE(put_LocalPorts, E_INVALIDARG); // as Windows answers on a rule for any protocol
    // Accepted but not kept.
    SERVE(put_Grouping, S_OK);
    SERVE(put_InterfaceTypes, assign(ruleOf(self).interfaceTypes, value));
    SERVE(put_Profiles, assign(ruleOf(self).profiles, value));
    SERVE(put_Action, assign(ruleOf(self).allows, value == NET_FW_ACTION_ALLOW));
    SERVE(put_Enabled, assign(ruleOf(self).enabled, value == VARIANT_TRUE));
    return IID_INetFwRule;
}

template <>
IID describe(IEnumVARIANTVtbl& table) {
    table.Next = [](auto* self, ULONG, VARIANT* item, ULONG*) -> HRESULT {
        if (firewall->denied == "Next")
            return E_ACCESSDENIED;
        // With two rules, successive calls give rules[0], rules[1] and then S_FALSE. The list is
        // read live, so removing a rule meanwhile shifts those that follow.
        const std::size_t position = objectOf(self).position++;
        if (position >= firewall->rules.size())
            return S_FALSE;
        V_VT(item) = VT_DISPATCH;
        // INetFwRule derives from IDispatch, so its pointer fits the variant, which then owns the
        // reference. The object carries a copy of the listed rule.
        return make(reinterpret_cast<INetFwRule**>(&V_DISPATCH(item)), firewall->rules[position]);
    };
    return IID_IEnumVARIANT;
}

template <>
IID describe(INetFwRulesVtbl& table) {
    // `denied` holds a bare method name, so "Add" or "Remove" refuses the call on the application
    // list below as well.
    SERVE(Add, append(firewall->rules, value));
    SERVE(Remove, removeFirst(firewall->rules, &Rule::name, value));
    SERVE(get__NewEnum, make(reinterpret_cast<IEnumVARIANT**>(value)));
    return IID_INetFwRules;
}

template <>
IID describe(INetFwPolicy2Vtbl& table) {
    SERVE(get_CurrentProfileTypes, assign(*value, NET_FW_PROFILE2_PRIVATE));
    SERVE(get_Rules, make(value));
    return IID_INetFwPolicy2;
}

template <>
IID describe(INetFwAuthorizedApplicationVtbl& table) {
    SERVE(get_Enabled, assign(*value, ruleOf(self).enabled ? VARIANT_TRUE : VARIANT_FALSE));
    SERVE(put_ProcessImageFileName, assign(ruleOf(self).program, value));
    SERVE(put_Name, assign(ruleOf(self).name, value));
    SERVE(put_Enabled, assign(ruleOf(self).enabled, value == VARIANT_TRUE));
    return IID_INetFwAuthorizedApplication;
}

template <>
IID describe(INetFwAuthorizedApplicationsVtbl& table) {
    SERVE(Add, append(firewall->applications, value));
    SERVE(Remove, removeFirst(firewall->applications, &Rule::program, value));
    // Written out because SERVE handles only one argument. The program must match exactly, and the
    // object given is a copy of the entry.
    table.Item = [](auto*, BSTR program, INetFwAuthorizedApplication** out) -> HRESULT {
        if (firewall->denied == "Item")
            return E_ACCESSDENIED;
        const auto found = std::ranges::find(firewall->applications, program, &Rule::program);
        return found == firewall->applications.end() ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                                                     : make(out, *found);
    };
    return IID_INetFwAuthorizedApplications;
}

template <>
IID describe(INetFwProfileVtbl& table) {
    SERVE(get_AuthorizedApplications, make(value));
    return IID_INetFwProfile;
}

template <>
IID describe(INetFwPolicyVtbl& table) {
    SERVE(get_CurrentProfile, make(value));
    return IID_INetFwPolicy;
}

template <>
IID describe(INetFwMgrVtbl& table) {
    // Manager, policy, profile and application list are made anew at each call. What they change
    // persists because it lies in the firewall's own lists.
    SERVE(get_LocalPolicy, make(value));
    return IID_INetFwMgr;
}

// Both the manifest and the class factory read this list, so a class added here is registered and
// can be created.
const struct {
    const CLSID& id;
    HRESULT (*create)(const IID&, void**);
} classes[] = {
    {CLSID_NetFwPolicy2, makeAs<INetFwPolicy2>},
    {CLSID_NetFwRule, makeAs<INetFwRule>},
    {CLSID_NetFwMgr, makeAs<INetFwMgr>},
    {CLSID_NetFwAuthorizedApplication, makeAs<INetFwAuthorizedApplication>},
};

template <>
IID describe(IClassFactoryVtbl& table) {
    // The factory itself is handed out for any class; one that is not in the list is refused only
    // here.
    table.CreateInstance = [](auto* self, IUnknown*, const IID& id, void** out) -> HRESULT {
        for (const auto& offered : classes) {
            if (offered.id == objectOf(self).product)
                return offered.create(id, out);
        }
        return CLASS_E_CLASSNOTAVAILABLE;
    };
    return IID_IClassFactory;
}

/// Names this very program as the server of the classes, and must lie beside it.
void writeManifest(const std::filesystem::path& file) {
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);

    std::wofstream manifest(file);
    manifest << LR"(<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">)"
             << LR"(<assemblyIdentity name="FakeFirewall" version="1.0.0.0" type="win32"/>)"
             << LR"(<file name=")" << std::filesystem::path(program).filename().c_str() << LR"(">)";
    for (const auto& offered : classes) {
        // A GUID in braces takes 38 characters and the terminator, so 40 are enough.
        wchar_t id[40];
        StringFromGUID2(offered.id, id, std::size(id));
        manifest << LR"(<comClass threadingModel="Both" clsid=")" << id << LR"("/>)";
    }
    manifest << L"</file></assembly>";
}

} // namespace

// Unlike the registry, an activation context is the process's own; and unlike a registered class object
// it reaches into other apartments.
FakeFirewall::FakeFirewall() {
    // The process id keeps test programs that run at the same time from sharing a file.
    const auto manifest =
        programFolder() / ("FakeFirewall" + std::to_string(GetCurrentProcessId()) + ".manifest");
    writeManifest(manifest);
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.lpSource = manifest.c_str();
    context_ = CreateActCtxW(&request);
    // The context has been built from the file by now, so it can go, whether or not that
    // succeeded.
    std::filesystem::remove(manifest);
    if (context_ == INVALID_HANDLE_VALUE || !ActivateActCtx(context_, &activation_))
        throw std::runtime_error("cannot register the firewall: " + std::to_string(GetLastError()));
    firewall = this;
}

// Activation belongs to a thread, so this must run on the thread that constructed the firewall.
FakeFirewall::~FakeFirewall() {
    firewall = nullptr;
    DeactivateActCtx(0, activation_);
    ReleaseActCtx(context_);
}

// COM calls this export because the manifest names this program as the server. On success `*out`
// is the Object itself, so the class can be noted in it for CreateInstance.
extern "C" __declspec(dllexport) HRESULT WINAPI
    DllGetClassObject(const CLSID& product, const IID& id, void** out) {
    const HRESULT result = makeAs<IClassFactory>(id, out);
    if (SUCCEEDED(result))
        objectOf(*out).product = product;
    return result;
}

} // namespace pyx::test
