#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace pyx {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view asText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// Reads the fields of a wire format, big-endian unless the name says otherwise. It never reads past
/// the end: a field that is not all there reads as zero or empty, and ok() is false from then on.
class ByteReader {
public:
    explicit ByteReader(ByteView bytes) : rest_(bytes) {}

    ByteView bytes(std::size_t count) {
        ok_ = ok_ && count <= rest_.size();
        if (!ok_)
            return rest_ = {};
        return std::exchange(rest_, rest_.subspan(count)).first(count);
    }

    ByteReader& skip(std::size_t count) {
        bytes(count);
        return *this;
    }

    std::uint8_t u8() { return number<std::uint8_t>(); }
    std::uint16_t u16() { return number<std::uint16_t>(); }
    std::uint32_t u32() { return number<std::uint32_t>(); }

    std::uint16_t u16LittleEndian() {
        const std::uint16_t swapped = u16();
        return static_cast<std::uint16_t>(swapped << 8 | swapped >> 8);
    }

    /// What has not been read yet.
    ByteView rest() const { return rest_; }
    bool atEnd() const { return rest_.empty(); }
    bool ok() const { return ok_; }

private:
    template <class Number>
    Number number() {
        std::uint32_t value = 0;
        for (const std::uint8_t byte : bytes(sizeof(Number)))
            value = value << 8 | byte;
        return static_cast<Number>(value);
    }

    ByteView rest_;
    bool ok_ = true;
};

/// Builds a wire format field by field, big-endian unless the name says otherwise.
class ByteWriter {
public:
    /// `expectedSize` only saves reallocations.
    explicit ByteWriter(std::size_t expectedSize = 0) { bytes_.reserve(expectedSize); }

    ByteWriter& u8(std::uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    ByteWriter& u16(std::uint16_t value) { return u8(value >> 8).u8(value & 0xFF); }
    ByteWriter& u32(std::uint32_t value) { return u16(value >> 16).u16(value & 0xFFFF); }
    ByteWriter& u16LittleEndian(std::uint16_t value) { return u8(value & 0xFF).u8(value >> 8); }
    ByteWriter& u32LittleEndian(std::uint32_t value) {
        return u16LittleEndian(value & 0xFFFF).u16LittleEndian(value >> 16);
    }

    ByteWriter& bytes(ByteView bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ByteWriter& text(std::string_view text) { return bytes(asBytes(text)); }
    ByteWriter& repeat(std::size_t count, std::uint8_t value) {
        bytes_.resize(bytes_.size() + count, value);
        return *this;
    }

    /// Hands over what has been written.
    Bytes take() { return std::exchange(bytes_, {}); }

private:
    Bytes bytes_;
};

} // namespace pyx
