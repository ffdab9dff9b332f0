#include "ip1/connections/core/HcpRecords.h"

namespace pyx {

std::vector<std::string> splitHcpRecords(std::string_view reply) {
    std::vector<std::string> records;
    for (std::size_t end = 0; (end = reply.find('\0')) != std::string_view::npos;
         reply.remove_prefix(end + 1)) {
        if (end > 0)
            records.emplace_back(reply.substr(0, end));
    }
    return records;
}

} // namespace pyx
