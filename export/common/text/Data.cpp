#include "export/common/text/Data.h"

#include <cstring>

namespace pyx {

Data::Data(const Data& other) : Data(other.bytes()) {
    status_ = other.status_;
    bytesWritten_ = other.bytesWritten_;
}

Data::Data(Data&& other) noexcept {
    *this = std::move(other);
}

Data& Data::operator=(const Data& other) {
    if (this != &other)
        *this = Data(other);
    return *this;
}

Data& Data::operator=(Data&& other) noexcept {
    buffer_ = std::exchange(other.buffer_, {});
    position_ = std::exchange(other.position_, 0);
    status_ = other.status_;
    bytesWritten_ = other.bytesWritten_;
    return *this;
}

void Data::consume(std::uint32_t count, bool compact) {
    if (count <= bytes().size())
        position_ += count;
    if (compact) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position_));
        position_ = 0;
    }
}

void Data::append(const void* bytes, std::uint32_t count) {
    if (const auto* first = static_cast<const std::uint8_t*>(bytes))
        buffer_.insert(buffer_.end(), first, first + count);
}

void Data::append(const Data& other) {
    if (this == &other)
        append(Data(other)); // growing would move the bytes that are being read
    else
        append(other.getBytes(), other.getLength());
}

void Data::clear() {
    buffer_.clear();
    position_ = 0;
    status_ = 0;
    bytesWritten_ = 0;
}

bool Data::replace(const void* bytes, std::uint32_t count) {
    if (count > getLength())
        return false;
    position_ = buffer_.size() - count;
    if (count > 0)
        std::memmove(&buffer_[position_], bytes, count);
    return true;
}

} // namespace pyx
