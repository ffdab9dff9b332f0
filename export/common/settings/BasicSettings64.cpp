#include "export/common/settings/BasicSettings64.h"

#include "export/common/errors/Exception.h"

namespace pyx {
namespace {

std::string withBackslash(const std::string& path) {
    return path.empty() || path.ends_with('\\') ? path : path + '\\';
}

/// The action's result, or false with the registry's error as the last error.
template <class Action>
bool attempt(Action action) {
    DWORD error = ERROR_SUCCESS;
    try {
        return action();
    } catch (const Win32Exception& failure) {
        error = failure.getCode();
    }
    SetLastError(error); // out here, because freeing the exception may change it
    return false;
}

template <class List>
bool listsNothing(const std::string& path, HKEY root, List list) {
    try {
        std::list<std::string> names;
        list(RegistryKey64(path, false, root, RegistryKey::readAccess), names);
        return names.empty();
    } catch (const Win32Exception& failure) {
        return failure.getCode() == ERROR_FILE_NOT_FOUND;
    }
}

} // namespace

BasicSettings64::BasicSettings64(const std::string& keyPath, const std::string& subPath, HKEY root)
    : keyPath_(withBackslash(keyPath)), subPath_(withBackslash(subPath)), root_(root) {}

std::string BasicSettings64::buildKeyPath(Scope scope) const {
    if (subPath_.empty())
        return keyPath_;
    return scope == Scope::local ? keyPath_ + "Local\\" + subPath_ : keyPath_ + "Shared\\";
}

bool BasicSettings64::exists() const {
    return attempt([this] {
        return RegistryKey64(keyPath_, false, root_, RegistryKey::readAccess).getHandle() != nullptr;
    });
}

RegistryKey64 BasicSettings64::openToRead(const std::string& subkey, Scope scope) const {
    return {buildKeyPath(scope) + subkey, false, root_, RegistryKey::readAccess};
}

template <class Value>
bool BasicSettings64::read(const std::string& subkey, const std::string& name, Value& value,
                           Scope scope) const {
    return attempt([&] { return openToRead(subkey, scope).getValue(name, value); });
}

template <class Value>
bool BasicSettings64::write(const std::string& subkey, const std::string& name, const Value& value,
                            Scope scope) const {
    return attempt([&] {
        RegistryKey64(buildKeyPath(scope) + subkey, true, root_, RegistryKey::writeAccess)
            .setValue(name, value);
        return true;
    });
}

bool BasicSettings64::getBinaryWithDefault(const std::string& subkey, const std::string& name, Data& value,
                                           const Data& fallback, Scope scope) {
    const bool installed = exists();
    if (installed && getBinary(subkey, name, value, scope))
        return true;
    value.clear(); // the default alone, as the other two give it, also where nothing was read
    value.append(fallback);
    return installed && write(subkey, name, fallback.bytes(), scope);
}

bool BasicSettings64::getDwordWithDefault(const std::string& subkey, const std::string& name,
                                          std::uint32_t& value, std::uint32_t fallback, Scope scope) {
    value = fallback;
    return exists() && (getDword(subkey, name, value, scope) || setDword(subkey, name, fallback, scope));
}

bool BasicSettings64::getStringWithDefault(const std::string& subkey, const std::string& name,
                                           std::string& value, const std::string& fallback, Scope scope) {
    value = fallback;
    return exists() && (getString(subkey, name, value, scope) || setString(subkey, name, fallback, scope));
}

bool BasicSettings64::getBinary(const std::string& subkey, const std::string& name, Data& value,
                                Scope scope) {
    value.clear();
    return attempt([&] {
        Bytes stored;
        if (!openToRead(subkey, scope).getValue(name, stored))
            THROW_WIN32("BasicSettings64::getBinary()", ERROR_NOT_FOUND);
        value = Data(std::move(stored));
        return true;
    });
}

bool BasicSettings64::getDword(const std::string& subkey, const std::string& name, std::uint32_t& value,
                               Scope scope) {
    return read(subkey, name, value, scope);
}

bool BasicSettings64::getString(const std::string& subkey, const std::string& name, std::string& value,
                                Scope scope) {
    return read(subkey, name, value, scope);
}

bool BasicSettings64::setString(const std::string& subkey, const std::string& name, const std::string& value,
                                Scope scope) {
    return write(subkey, name, value, scope);
}

bool BasicSettings64::setDword(const std::string& subkey, const std::string& name, std::uint32_t value,
                               Scope scope) {
    return write(subkey, name, value, scope);
}

bool BasicSettings64::getValueNames(const std::string& subkey, std::list<std::string>& names, Scope scope) {
    return !subkey.empty() && attempt([&] {
        openToRead(subkey, scope).getValueNames(names);
        return true;
    });
}

bool BasicSettings64::deleteKey(const std::string& subkey, Scope scope) {
    const std::string path = buildKeyPath(scope) + subkey;
    const RegistryKey64 mustExist(path, false, root_, RegistryKey::writeAccess);
    return RegistryKey64::deleteKeyTree(path, root_);
}

std::uint32_t BasicSettings64::deleteValue(const std::string& subkey, const std::string& name, Scope scope) {
    return codeOf([&] {
        RegistryKey64(buildKeyPath(scope) + subkey, false, root_, RegistryKey::writeAccess).deleteValue(name);
    });
}

void BasicSettings64::deleteLocalTree() {
    if (!subPath_.empty()) {
        RegistryKey64::deleteKeyTree(buildKeyPath(Scope::local), root_);
        if (!hasNoChildren(keyPath_ + "Local\\"))
            return;
    }
    RegistryKey64::deleteKeyTree(keyPath_, root_);
}

bool BasicSettings64::hasNoChildren(const std::string& path) const {
    return listsNothing(path, root_,
                        [](const RegistryKey64& key, auto& names) { key.getChildrenNames(names, 1); });
}

bool BasicSettings64::hasNoValues(const std::string& path) const {
    return listsNothing(path, root_, [](const RegistryKey64& key, auto& names) { key.getValueNames(names); });
}

} // namespace pyx
