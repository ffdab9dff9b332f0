#pragma once

#include "export/common/settings/Editions.h"
#include "export/common/settings/RegistryKey.h"
#include "export/common/text/Data.h"

#include <cstdint>
#include <list>
#include <string>

namespace pyx {

/// Typed values in the scopes of one registry tree. Each call opens its key anew. A call that gives
/// false has put the registry's error, if there was one, into the thread's last error.
///
/// A getter "WithDefault" writes the default back where the value is missing or of another type,
/// provided the tree exists. Even when it gives false, it leaves the default in `value`.
class BasicSettings64 {
public:
    BasicSettings64(const std::string& keyPath, const std::string& subPath, HKEY root);
    virtual ~BasicSettings64() = default;

    virtual bool getBinaryWithDefault(const std::string& subkey, const std::string& name, Data& value,
                                      const Data& fallback, Scope scope);
    virtual bool getBinary(const std::string& subkey, const std::string& name, Data& value, Scope scope);
    virtual bool getDwordWithDefault(const std::string& subkey, const std::string& name, std::uint32_t& value,
                                     std::uint32_t fallback, Scope scope);
    virtual bool getDword(const std::string& subkey, const std::string& name, std::uint32_t& value,
                          Scope scope);
    virtual bool getStringWithDefault(const std::string& subkey, const std::string& name, std::string& value,
                                      const std::string& fallback, Scope scope);
    virtual bool getString(const std::string& subkey, const std::string& name, std::string& value,
                           Scope scope);
    virtual bool setString(const std::string& subkey, const std::string& name, const std::string& value,
                           Scope scope);
    virtual bool setDword(const std::string& subkey, const std::string& name, std::uint32_t value,
                          Scope scope);
    virtual bool getValueNames(const std::string& subkey, std::list<std::string>& names, Scope scope);
    /// Deletes the subkey with all below it. Throws if it is missing or cannot be deleted.
    virtual bool deleteKey(const std::string& subkey, Scope scope);
    /// 0, or the registry's error.
    virtual std::uint32_t deleteValue(const std::string& subkey, const std::string& name, Scope scope);
    /// Deletes the Local scope, and the whole tree if no other module has one. Throws if that fails.
    virtual void deleteLocalTree();
    virtual std::string buildKeyPath(Scope scope) const;

    bool exists() const;

protected:
    /// True only if the key is known to have no children, or no values: it is empty or missing.
    /// A key that cannot be read may hold anything.
    bool hasNoChildren(const std::string& path) const;
    bool hasNoValues(const std::string& path) const;

private:
    RegistryKey64 openToRead(const std::string& subkey, Scope scope) const;
    template <class Value>
    bool read(const std::string& subkey, const std::string& name, Value& value, Scope scope) const;
    template <class Value>
    bool write(const std::string& subkey, const std::string& name, const Value& value, Scope scope) const;

    std::string keyPath_;
    std::string subPath_;
    HKEY root_;
};

} // namespace pyx
