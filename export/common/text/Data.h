#pragma once

#include "export/common/text/Bytes.h"

#include <concepts>
#include <cstdint>
#include <string_view>

namespace pyx {

/// What travels through a connection: bytes with a read position, and the outcome of writing them.
/// Its content is always the unread bytes, so a layer takes a header off the front without copying.
class Data {
public:
    Data() = default;
    explicit Data(Bytes bytes) : buffer_(std::move(bytes)) {}
    explicit Data(ByteView bytes) : buffer_(bytes.begin(), bytes.end()) {}
    explicit Data(std::string_view text) : Data(asBytes(text)) {}
    Data(std::uint32_t count, unsigned char byte) : buffer_(count, byte) {}

    /// A null pointer gives an empty Data. (A template, so that `Data(0, 255)` is not ambiguous.)
    template <std::convertible_to<const void*> Pointer>
    Data(Pointer bytes, std::uint32_t count) {
        Data::append(bytes, count);
    }

    /// A copy holds the unread bytes only.
    Data(const Data& other);
    Data(Data&& other) noexcept;
    Data& operator=(const Data& other);
    Data& operator=(Data&& other) noexcept;
    virtual ~Data() = default;

    virtual std::uint32_t getLength() const { return static_cast<std::uint32_t>(bytes().size()); }
    /// The first unread byte; null when the buffer holds no bytes at all.
    virtual const unsigned char* getBytes() const { return buffer_.empty() ? nullptr : bytes().data(); }
    /// Moves the read position on, if that many bytes remain. Compacting drops the bytes read.
    virtual void consume(std::uint32_t count, bool compact);
    virtual void setStatus(std::uint32_t status) { status_ = status; }
    virtual void setBytesWritten(std::uint32_t count) { bytesWritten_ = count; }
    virtual std::uint32_t getBytesWritten() const { return bytesWritten_; }
    virtual std::uint32_t getStatus() const { return status_; }
    virtual void append(const void* bytes, std::uint32_t count);
    virtual void append(const Data& other);
    /// Empties the buffer and forgets the outcome.
    virtual void clear();
    /// Makes the given bytes the content, in place; false if they are more than the unread bytes.
    virtual bool replace(const void* bytes, std::uint32_t count);

    /// The unread bytes, valid until the buffer changes.
    ByteView bytes() const { return ByteView(buffer_).subspan(position_); }
    std::string_view text() const { return asText(bytes()); }
    bool isEmpty() const { return position_ == buffer_.size(); }

private:
    Bytes buffer_;
    std::size_t position_ = 0;
    std::uint32_t status_ = 0;
    std::uint32_t bytesWritten_ = 0;
};

/// An NPA packet that remembers its command byte, whatever is consumed later.
class NpaData : public Data {
public:
    explicit NpaData(const Data& packet)
        : Data(packet), command_(ByteReader(bytes()).skip(commandOffset).u8()) {}

    /// 0 for a packet too short to have one.
    std::uint8_t getCommand() const { return command_; }

private:
    static constexpr std::size_t commandOffset = 4;

    std::uint8_t command_;
};

} // namespace pyx
