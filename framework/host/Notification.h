#pragma once

#include "export/common/text/Data.h"

#include <cstdint>

namespace pyx {

/// News for the host that answers no request of its own.
class Notification {
public:
    /// A print job has left the device. The payload is its spooler job id: two bytes, low byte first.
    static constexpr std::uint32_t jobCategory = 1;
    static constexpr std::uint32_t endOfJob = 8;

    /// Discovery found a device that this module does not serve. The payload is a transport string.
    static constexpr std::uint32_t discoveryCategory = 3;
    static constexpr std::uint32_t unsupportedDevice = 2;

    std::uint32_t getId() const { return id_; }
    std::uint32_t getCategory() const { return category_; }
    std::uint32_t getCode() const { return code_; }
    const Data& getPayload() const { return payload_; }

    void setCategory(std::uint32_t category) { category_ = category; }
    void setCode(std::uint32_t code) { code_ = code; }
    void setPayload(const Data& payload) { payload_ = payload; }

private:
    std::uint32_t id_ = 0;
    std::uint32_t category_ = 0;
    std::uint32_t code_ = 0;
    Data payload_;
};

} // namespace pyx
