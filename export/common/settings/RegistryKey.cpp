#include "export/common/settings/RegistryKey.h"

#include "export/common/errors/Exception.h"
#include "export/common/system/OsVersion.h"
#include "export/common/text/Text.h"

#include <limits>

namespace pyx {
namespace {

constexpr DWORD unlimited = std::numeric_limits<DWORD>::max();

LSTATUS valueNameAt(HKEY key, DWORD index, char* name, DWORD* size) {
    return RegEnumValueA(key, index, name, size, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS childNameAt(HKEY key, DWORD index, char* name, DWORD* size) {
    return RegEnumKeyExA(key, index, name, size, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS listNames(HKEY key, decltype(&valueNameAt) nameAt, DWORD maximum, std::list<std::string>& names) {
    for (DWORD index = 0; index < maximum; ++index) {
        char name[RegistryKey::maxNameLength + 1];
        DWORD size = sizeof name;
        if (const LSTATUS result = nameAt(key, index, name, &size))
            return result == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : result;
        names.emplace_back(name, size);
    }
    return ERROR_SUCCESS;
}

} // namespace

RegistryKey::RegistryKey(const std::string& path, bool create, HKEY root, REGSAM access)
    : RegistryKey("RegistryKey") {
    RegistryKey::setAccess(access);
    RegistryKey::openOrCreate(path, create, root);
}

void RegistryKey::fail(const std::string& operation, LSTATUS result) const {
    THROW_WIN32(className_ + operation, result);
}

void RegistryKey::failToRead(const std::string& operation, bool rightType, LSTATUS result) const {
    fail(rightType ? operation : operation + " : incorrect value type", result);
}

void RegistryKey::openOrCreate(const std::string& path, bool create, HKEY root) {
    try {
        openKey(path, root);
    } catch (const Win32Exception&) {
        if (!create)
            throw;
        createKeyPath(path, root);
    }
}

void RegistryKey::openKey(const std::string& path, HKEY root) {
    key_ = regOpenKeyEx(root, path);
}

void RegistryKey::createKeyPath(const std::string& path, HKEY root) {
    if (!OsVersion::getInstance().isNt()) {
        key_ = regCreateKeyEx(root, path);
        return;
    }
    // One level at a time, because the system gives our descriptor to the last level only.
    for (auto end = path.find('\\', 1); end != std::string::npos; end = path.find('\\', end + 1))
        regCreateKeyEx(root, path.substr(0, end));
    regCreateKeyEx(root, path);
    openKey(path, root);
}

OwnedKey RegistryKey::regOpenKeyEx(HKEY root, const std::string& path) const {
    OwnedKey key;
    if (const LSTATUS result = RegOpenKeyExA(root, path.c_str(), 0, access_, Out(key)))
        fail("::regOpenKeyEx()", result);
    return key;
}

OwnedKey RegistryKey::regCreateKeyEx(HKEY root, const std::string& path) {
    OwnedKey key;
    if (const LSTATUS result = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, access_,
                                               security_.getSecurityAttributes(), Out(key), nullptr))
        fail("::regCreateKeyEx()", result);
    return key;
}

LSTATUS RegistryKey::query(const std::string& name, DWORD& type, void* buffer, DWORD& size) const {
    return RegQueryValueExA(getHandle(), name.c_str(), nullptr, &type, static_cast<BYTE*>(buffer), &size);
}

void RegistryKey::store(const std::string& name, DWORD type, const void* bytes, std::size_t size,
                        const char* kind) {
    if (const LSTATUS result = RegSetValueExA(getHandle(), name.c_str(), 0, type,
                                              static_cast<const BYTE*>(bytes), static_cast<DWORD>(size)))
        fail(std::string("::setValue(") + kind + "): Unable to set " + name, result);
}

bool RegistryKey::getValue(const std::string& name, std::uint32_t& value) const {
    std::uint32_t stored = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof stored;
    const LSTATUS result = query(name, type, &stored, size);
    if (result == ERROR_FILE_NOT_FOUND)
        return false;
    if (result != ERROR_SUCCESS || type != REG_DWORD)
        failToRead("::getValue(ulong)" + name, type == REG_DWORD, result);
    value = stored;
    return true;
}

void RegistryKey::setValue(const std::string& name, std::uint32_t value) {
    store(name, REG_DWORD, &value, sizeof value, "ulong");
}

void RegistryKey::deleteValue(const std::string& name) {
    if (const LSTATUS result = RegDeleteValueA(getHandle(), name.c_str()))
        fail("::deleteValue()", result);
}

void RegistryKey::getValueNames(std::list<std::string>& names) const {
    if (const LSTATUS result = listNames(getHandle(), valueNameAt, unlimited, names))
        fail(":getValueNames()", result);
}

RegistryKey::Revision RegistryKey::getRevision() const {
    DWORD valueCount = 0;
    FILETIME written{};
    if (const LSTATUS result = RegQueryInfoKeyA(getHandle(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, &valueCount, nullptr, nullptr, nullptr, &written))
        fail("::getRevision()", result);
    return {valueCount, std::uint64_t{written.dwHighDateTime} << 32 | written.dwLowDateTime};
}

RegistryKey64::RegistryKey64(const std::string& path, bool create, HKEY root, REGSAM access)
    : RegistryKey("RegistryKey64") {
    RegistryKey64::setAccess(access);
    RegistryKey::openOrCreate(path, create, root);
}

void RegistryKey64::setAccess(REGSAM access) {
    RegistryKey::setAccess(OsVersion::isWow64() ? access | KEY_WOW64_64KEY : access);
}

bool RegistryKey64::getValue(const std::string& name, std::string& value) const {
    DWORD type = REG_NONE;
    DWORD size = 0;
    const LSTATUS measured = query(name, type, nullptr, size);
    if (measured == ERROR_FILE_NOT_FOUND)
        return false;
    if (measured != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        failToRead("::getValue(string) " + name, type == REG_SZ, measured);

    std::string stored(size, '\0');
    if (const LSTATUS result = query(name, type, stored.data(), size))
        fail("::getValue() " + name, result);
    value = stored.substr(0, stored.find('\0'));
    return true;
}

bool RegistryKey64::getValue(const std::string& name, Bytes& value) const {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (query(name, type, nullptr, size) != ERROR_SUCCESS)
        return false;

    Bytes stored(size);
    const LSTATUS result = query(name, type, stored.data(), size);
    if (result == ERROR_FILE_NOT_FOUND)
        return false;
    if (result != ERROR_SUCCESS || type != REG_BINARY)
        failToRead("::getValue(binary)" + name, type == REG_BINARY, result);
    stored.resize(size);
    value = std::move(stored);
    return true;
}

void RegistryKey64::setValue(const std::string& name, const std::string& value) {
    store(name, REG_SZ, value.c_str(), value.size() + 1, "string");
}

void RegistryKey64::setValue(const std::string& name, ByteView value) {
    store(name, REG_BINARY, value.data(), value.size(), "binary");
}

void RegistryKey64::getChildrenNames(std::list<std::string>& names, std::int32_t maximum) const {
    if (const LSTATUS result = listNames(getHandle(), childNameAt, std::max(maximum, 0), names))
        fail("::getChildrenNames()", result);
}

bool RegistryKey64::deleteKeyTree(const std::string& path, HKEY root) {
    recurseDeleteKey(path, root);
    return true;
}

void RegistryKey64::recurseDeleteKey(const std::string& name, HKEY parent) {
    if (equalsIgnoringCase(name, "SOFTWARE"))
        return;

    OwnedKey key;
    const LSTATUS opened = RegOpenKeyExA(parent, name.c_str(), 0, writeAccess, Out(key));
    if (opened == ERROR_FILE_NOT_FOUND)
        return;
    if (opened != ERROR_SUCCESS)
        THROW_WIN32("RegistryKey64::recurseDeleteKey() RegOpenKey()", opened);

    std::list<std::string> children;
    listNames(key.get(), childNameAt, unlimited, children); // a child missed here fails the deletion below
    for (const std::string& child : children)
        recurseDeleteKey(child, key.get());
    key.reset();

    if (const LSTATUS result = RegDeleteKeyA(parent, name.c_str()))
        THROW_WIN32("RegistryKey64::recurseDeleteKey() RegDeleteKey()", result);
}

} // namespace pyx
