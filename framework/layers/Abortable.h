#pragma once

namespace pyx {

/// A layer in whose doWrite a thread can be held up for long. This is how a cancelled job gets it out.
class Abortable {
public:
    /// Ends the write in progress and fails all later ones, until the next open. Called from another
    /// thread than the writing one, and followed by a close.
    virtual void abortWrites() = 0;

protected:
    ~Abortable() = default;
};

} // namespace pyx
