#pragma once

#include "ip1/discovery/refiners/AdapterReplies.h"
#include "ip1/discovery/refiners/RefinerBases.h"

#include <vector>

namespace pyx {

/// Asks the adapter of a device that answered the 9200 query what it is, and decides whether this module
/// serves it. One that it does not is reported as unsupported, unless it is simply another edition's.
class Ip1NpaRefiner : public RegisteredRefiner<Ip1NpaRefiner, QueryingRefiner> {
public:
    Ip1NpaRefiner() : RegisteredRefiner("Ip1NpaRefiner"), refusedModels_(loadFilters()) {}

    /// The status of the query; 0 if there was none.
    std::uint32_t doRefine(std::string& rawResponse, Records& records) override;

    /// `response` is the interpreter's text of the reply.
    void processResponse(const std::string& response, std::string record, Records& records);
    void decodePorts(const PortStructure& ports) { setPorts(decodeNpaPorts(ports)); }

    /// The models of external adapter that the settings keep out.
    static std::vector<std::uint16_t> loadFilters();

private:
    enum class Verdict { served, unsupported, otherBrand };

    Verdict judge(const NpaAdapter& adapter, const std::string& record) const;
    Verdict judgeExternal(const NpaAdapter& adapter) const;
    static Verdict judgeInternal(const NpaAdapter& adapter);
    static Verdict unsupported(const char* reason);

    void addRecordsOf(const NpaAdapter& adapter, std::string& record, Records& records);

    const std::vector<std::uint16_t> refusedModels_;
};

} // namespace pyx
