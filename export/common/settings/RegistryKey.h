#pragma once

#include "export/common/system/Owned.h"
#include "export/common/system/Security.h"
#include "export/common/text/Bytes.h"

#include <cstdint>
#include <list>
#include <string>

namespace pyx {

/// One open registry key in the default view. Keys that it creates are open to Everyone.
/// Failures throw Win32Exception; a getter gives false for a value that does not exist.
class RegistryKey {
public:
    static constexpr REGSAM readAccess = KEY_READ;
    static constexpr REGSAM writeAccess =
        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
    /// A longer name can be stored, but the key can no longer be listed then.
    static constexpr std::size_t maxNameLength = MAX_PATH;

    /// Tells, without a listing, whether anybody has changed the key.
    struct Revision {
        std::uint32_t valueCount = 0;
        std::uint64_t lastWritten = 0;

        bool operator==(const Revision&) const = default;
    };

    RegistryKey(const std::string& path, bool create, HKEY root, REGSAM access);
    virtual ~RegistryKey() = default;

    virtual void setAccess(REGSAM access) { access_ = access; }
    virtual void openOrCreate(const std::string& path, bool create, HKEY root);

    HKEY getHandle() const { return key_.get(); }

    bool getValue(const std::string& name, std::uint32_t& value) const;
    void setValue(const std::string& name, std::uint32_t value);
    void deleteValue(const std::string& name);
    /// Appends the names in the order in which the system lists them.
    void getValueNames(std::list<std::string>& names) const;
    Revision getRevision() const;

protected:
    /// Opens nothing yet. Messages begin with the class name.
    explicit RegistryKey(const char* className) : className_(className) {}

    [[noreturn]] void fail(const std::string& operation, LSTATUS result) const;
    [[noreturn]] void failToRead(const std::string& operation, bool rightType, LSTATUS result) const;
    LSTATUS query(const std::string& name, DWORD& type, void* buffer, DWORD& size) const;
    void store(const std::string& name, DWORD type, const void* bytes, std::size_t size, const char* kind);

private:
    void openKey(const std::string& path, HKEY root);
    void createKeyPath(const std::string& path, HKEY root);
    OwnedKey regOpenKeyEx(HKEY root, const std::string& path) const;
    OwnedKey regCreateKeyEx(HKEY root, const std::string& path);

    const char* className_;
    OwnedKey key_;
    SecurityEveryone security_{true};
    REGSAM access_ = 0;
};

/// A key in the 64-bit view, whatever the process is, with the value types that the settings need.
class RegistryKey64 : public RegistryKey {
public:
    RegistryKey64(const std::string& path, bool create, HKEY root, REGSAM access);

    void setAccess(REGSAM access) override;

    using RegistryKey::getValue;
    /// An expandable string comes back unexpanded.
    bool getValue(const std::string& name, std::string& value) const;
    bool getValue(const std::string& name, Bytes& value) const;

    using RegistryKey::setValue;
    void setValue(const std::string& name, const std::string& value);
    void setValue(const std::string& name, ByteView value);

    void getChildrenNames(std::list<std::string>& names, std::int32_t maximum) const;

    /// Deletes a key with all below it. A key that is missing, or named "Software", is left alone.
    static bool deleteKeyTree(const std::string& path, HKEY root);

private:
    static void recurseDeleteKey(const std::string& name, HKEY parent);
};

} // namespace pyx
