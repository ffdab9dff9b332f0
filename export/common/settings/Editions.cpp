#include "export/common/settings/Editions.h"

#include "export/common/text/Text.h"

#include <algorithm>

namespace pyx {
namespace {

enum class Kind { inkjet, laser };

struct Edition {
    std::string_view code;
    std::string_view folder; // "InkJet" and "Inkjet" are both in installed registries
    Kind kind;
    std::string_view brand; // empty matches every device
};

// clang-format off
constexpr Edition editions[] = {
    {"mv", "MorvaneInkjet",  Kind::inkjet, "Morvane"},
    {"qb", "TorqInkJet",     Kind::inkjet, "Torq"},
    {"qc", "TorqLaser",      Kind::laser,  "Torq"},
    {"qd", "HovrinInkJet",   Kind::inkjet, "Hovrin"},
    {"qe", "SarvikInkjet",   Kind::inkjet, "Sarvik"},
    {"qf", "KestrinInkJet",  Kind::inkjet, "Kestrin"},
    {"qj", "FendrixInkJet",  Kind::inkjet, "Wulfa"},
    {"qh", "MorvaneLaser",   Kind::laser,  "Morvane"},
    {"qz", "OzkLaser",       Kind::laser,  "Ozk"},
    {"zt", "PyxLaser",       Kind::laser,  "Generic"},
    {"zt", "PyxScanner",     Kind::laser,  "Generic"},
    {"qz", "OzkScanner",     Kind::laser,  "Ozk"},
    {"qy", "UVInkjet",       Kind::inkjet, ""},
    {"qu", "YorvalenInkjet", Kind::inkjet, "Yorvalen"},
    {"qo", "Z-NelInkjet",    Kind::inkjet, "Z-Nel"},
    {"qp", "OemInkjet",      Kind::inkjet, ""},
};
// clang-format on

constexpr std::size_t prefixLength = 4;

std::string prefixOf(HMODULE module) {
    const std::string path = getModuleFileName(module);
    return toLowerCase(path.substr(path.rfind('\\') + 1, prefixLength));
}

Kind kindOf(std::string_view prefix) {
    const bool laser = std::ranges::any_of(editions, [&](const Edition& edition) {
        return prefix.starts_with(edition.code) && edition.kind == Kind::laser;
    });
    return laser ? Kind::laser : Kind::inkjet;
}

} // namespace

std::string getModuleFileName(HMODULE module) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return {path, length < sizeof path ? length : 0}; // a path cut short has lost its file name
}

bool GetLocalId(HMODULE module, std::string& prefix) {
    prefix = prefixOf(module);
    return !prefix.empty();
}

bool getVendorKey(HMODULE module, std::string& path) {
    const std::string prefix = prefixOf(module);
    const auto edition =
        std::ranges::find_if(editions, [&](const Edition& row) { return prefix.starts_with(row.code); });
    const bool known = edition != std::end(editions);
    path = concatenate("Software\\", known ? edition->folder : "Morvane Tools");
    return known;
}

bool getSuiteKey(HMODULE module, std::string& path) {
    const bool known = getVendorKey(module, path);
    path += "\\Pyx\\";
    return known;
}

bool getScopeKey(HMODULE module, Scope scope, std::string& path) {
    const bool known = getSuiteKey(module, path);
    switch (scope) {
    case Scope::local:
        path += "Local\\" + prefixOf(module) + "\\";
        break;
    case Scope::shared:
        path += "Shared\\";
        break;
    case Scope::temporary:
        path = "Software\\MorvaneTemp\\temp";
        break;
    }
    return known;
}

bool isLaserEdition(HMODULE module) {
    return kindOf(prefixOf(module)) == Kind::laser;
}

bool editionServes(std::string_view prefix, std::string_view deviceName) {
    const Kind kind = kindOf(prefix);
    const auto named = [&](std::string_view word) { return contains(deviceName, word); };

    if (kind == Kind::laser && contains(prefix, "qh") && named("Vextrel"))
        return true;
    if (kind == Kind::laser && contains(prefix, "zt"))
        return !named("Torq") || named("Generic") || named(":Printer");
    return std::ranges::any_of(editions, [&](const Edition& edition) {
        return edition.kind == kind && contains(prefix, edition.code) && named(edition.brand);
    });
}

} // namespace pyx
