#include "tests/support/PrivateRegistry.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace pyx::test {
namespace {

constexpr char bequestVariable[] = "IP1_TEST_REGISTRY";

void check(LSTATUS result) {
    if (result != ERROR_SUCCESS)
        throw std::runtime_error("registry error " + std::to_string(result));
}

OwnedKey createKey(HKEY root, const std::string& path) {
    OwnedKey key;
    check(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, Out(key), nullptr));
    return key;
}

void store(const std::string& key, const std::string& name, DWORD type, const void* bytes, std::size_t size) {
    check(RegSetValueExA(createKey(HKEY_LOCAL_MACHINE, key).get(), name.c_str(), 0, type,
                         static_cast<const BYTE*>(bytes), size));
}

} // namespace

PrivateRegistry::PrivateRegistry() {
    const std::string name = "Ip1Test" + std::to_string(GetCurrentProcessId());

    const char* const bequest = std::getenv(bequestVariable);
    inherited_ = bequest != nullptr;
    path_ = inherited_ ? bequest : "Software\\" + name;
    // Process ids come round again, and a test that crashed has left its things behind.
    if (!inherited_)
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    root_ = createKey(HKEY_CURRENT_USER, path_);
    check(RegOverridePredefKey(HKEY_LOCAL_MACHINE, root_.get()));
    createKey(HKEY_LOCAL_MACHINE, localKey);

    logFolder_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(logFolder_);
    std::filesystem::remove(logFolder_ / "zt__.log");
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", logFolder_.c_str());
}

PrivateRegistry::~PrivateRegistry() {
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (!inherited_) {
        _putenv_s(bequestVariable, "");
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove(logFolder_ / "zt__.log", ignored);
    std::filesystem::remove(logFolder_, ignored);
}

void PrivateRegistry::set(const std::string& key, const std::string& name, std::uint32_t value) {
    store(key, name, REG_DWORD, &value, sizeof value);
}

void PrivateRegistry::set(const std::string& key, const std::string& name, const std::string& value) {
    store(key, name, REG_SZ, value.c_str(), value.size() + 1);
}

std::optional<std::uint32_t> PrivateRegistry::dword(const std::string& key, const std::string& name) const {
    std::uint32_t value = 0;
    DWORD size = sizeof value;
    if (RegGetValueA(root_.get(), key.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

bool PrivateRegistry::has(const std::string& key) const {
    OwnedKey opened;
    return RegOpenKeyExA(root_.get(), key.c_str(), 0, KEY_READ, Out(opened)) == ERROR_SUCCESS;
}

void PrivateRegistry::remove(const std::string& key) {
    check(RegDeleteTreeA(root_.get(), key.c_str()));
}

void PrivateRegistry::import(const std::filesystem::path& file) {
    const std::string machine = "[HKEY_LOCAL_MACHINE\\";
    const std::regex stringValue(R"re("((?:[^"\\]|\\.)*)"="((?:[^"\\]|\\.)*)")re");
    const std::regex escaped(R"(\\(.))");

    std::ifstream lines(file);
    if (!lines)
        throw std::runtime_error("cannot read " + file.string());
    std::string key;
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with('\r'))
            line.pop_back();
        std::smatch value;
        if (line.starts_with(machine) && line.ends_with(']')) {
            key = line.substr(machine.size(), line.size() - machine.size() - 1);
            createKey(HKEY_LOCAL_MACHINE, key);
        } else if (!key.empty() && std::regex_match(line, value, stringValue)) {
            set(key, std::regex_replace(value[1].str(), escaped, "$1"),
                std::regex_replace(value[2].str(), escaped, "$1"));
        } else if (!line.empty() && !line.starts_with(';') && line != "REGEDIT4") {
            throw std::runtime_error("cannot import " + line);
        }
    }
}

void PrivateRegistry::copyFromMachine(const std::string& key) {
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    const LSTATUS result = RegCopyTreeA(HKEY_LOCAL_MACHINE, key.c_str(), createKey(root_.get(), key).get());
    check(RegOverridePredefKey(HKEY_LOCAL_MACHINE, root_.get()));
    check(result);
}

void PrivateRegistry::hideCurrentUser() {
    check(RegOverridePredefKey(HKEY_CURRENT_USER, createKey(root_.get(), "CurrentUser").get()));
}

void PrivateRegistry::bequeath() const {
    _putenv_s(bequestVariable, path_.c_str());
}

std::string PrivateRegistry::log() const {
    std::ostringstream text;
    text << std::ifstream(logFolder_ / "zt__.log", std::ios::binary).rdbuf();
    return text.str();
}

} // namespace pyx::test
