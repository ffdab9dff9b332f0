#pragma once

namespace pyx {

/// A layer that cuts into units what comes up from an adapter that serves one connection after another.
/// Each connection is a stream of its own: what one leaves unfinished must not join the next.
class StreamConsumer {
public:
    /// The connection whose bytes came up last has ended. Called on the thread that passed them up.
    virtual void endOfStream() = 0;

protected:
    ~StreamConsumer() = default;
};

} // namespace pyx
