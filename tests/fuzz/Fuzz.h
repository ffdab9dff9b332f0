#pragma once

#include "export/common/text/Text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cassert>

// A target states with assert what must hold for every input. The sanitizers see to the rest.

namespace pyx::fuzz {

/// The fuzzer's bytes, dealt out as numbers (from the back) and as texts and bytes (from the front).
class Input : private FuzzedDataProvider {
public:
    Input(const std::uint8_t* data, std::size_t size) : FuzzedDataProvider(data, size) {}

    template <class Number>
    Number number() {
        return ConsumeIntegral<Number>();
    }
    std::size_t below(std::size_t limit) { return ConsumeIntegralInRange<std::size_t>(0, limit - 1); }

    /// Up to a backslash that is not doubled, and the character after it.
    std::string text() { return ConsumeRandomLengthString(); }
    /// The same, in a block of just that size, so that reading one byte too many is seen.
    Bytes bytes();
    Bytes rest() { return ConsumeRemainingBytes<std::uint8_t>(); }
    bool atEnd() { return remaining_bytes() == 0; }
};

/// Each target defines this.
void check(Input& input);

/// Whether a text can go into a record without adding a variable to it, or ending one.
inline bool isFreeOfMarkup(std::string_view text) {
    return text.find_first_of("<>") == std::string_view::npos;
}

using Units = std::vector<std::string>;

/// The rest of the input as a stream, and one way in which the network might cut it.
struct Stream {
    explicit Stream(Input& input);

    template <class Parser>
    static Units parse(const std::vector<Bytes>& chunks) {
        Parser parser;
        Units units;
        for (const Bytes& chunk : chunks) {
            parser.feed(chunk);
            while (const auto unit = parser.next())
                units.emplace_back(unit->text());
        }
        return units;
    }

    Bytes whole;
    std::vector<Bytes> chunks;
};

} // namespace pyx::fuzz
