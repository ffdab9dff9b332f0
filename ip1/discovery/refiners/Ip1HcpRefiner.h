#pragma once

#include "ip1/discovery/refiners/RefinerBases.h"

namespace pyx {

/// Finds the scanners. Its raw response is no device's: it says where the HCP library is to search.
class Ip1HcpRefiner : public RegisteredRefiner<Ip1HcpRefiner, HcpLibraryRefiner> {
public:
    Ip1HcpRefiner() : RegisteredRefiner("Ip1HcpRefiner") {}

    /// The library's last result, or why it could not be loaded.
    std::uint32_t doRefine(std::string& rawResponse, Records& records) override;

    static std::string makeScannerModel(const std::string& deviceText);

private:
    static bool isOfThisEdition(const std::string& deviceText);
    static std::string makeRecord(const std::string& deviceText, bool resolveAddress);
};

} // namespace pyx
