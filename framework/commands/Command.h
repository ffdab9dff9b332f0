#pragma once

#include "export/common/errors/Status.h"
#include "export/common/text/Data.h"

#include <string>

// Interpreter libraries are compiled against these classes: the virtual operations keep their order.

namespace pyx {

/// A request for a device, and the rules that tell which packet answers it.
class Command : public Data {
public:
    Command() = default;
    explicit Command(const Data& bytes) : Data(bytes) {}
    Command(const unsigned char* bytes, std::uint32_t count) : Data(bytes, count) {}
    /// The bytes of the text's Data variable; none if it has none.
    explicit Command(const std::string& variables);

    virtual bool isEqual(const Data& other) const { return text() == other.text(); }
    virtual bool isNotEqual(const Data& other) const { return !isEqual(other); }
    /// A new command of this class, which the caller owns.
    virtual Command* create(const std::string& variables) const { return new Command(variables); }
    virtual bool isResponse(const Data& /*packet*/) const { return false; }
    /// 0 if the packet was understood; getResponse then has its variables.
    virtual std::uint32_t parseResponse(const Data& /*packet*/) { return status::notHandled; }
    virtual bool isResponseExpected() const { return false; }
    virtual bool isWellFormed() const { return false; }
    virtual bool isComplete() const { return false; }
    virtual bool isReply(const Data& /*packet*/) const { return false; }
    virtual bool isCommandF0OrFF() const { return false; }
    virtual bool isKeepWaiting(const Data& /*packet*/) const { return false; }
    virtual void setResponseExpected(bool /*expected*/) {}

    std::string getResponse() const { return response_; }
    /// The key under which a command manager files a prototype.
    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

protected:
    void setResponse(std::string response) { response_ = std::move(response); }

private:
    std::string response_;
    std::string name_;
};

/// A command in NPA; see NpaPacket.
class NpaCommand : public Command {
public:
    using Command::Command;

    Command* create(const std::string& variables) const override { return new NpaCommand(variables); }
    bool isResponse(const Data& packet) const override;
    bool isResponseExpected() const override;
    bool isWellFormed() const override;
    bool isComplete() const override;
    bool isReply(const Data& packet) const override;
    bool isCommandF0OrFF() const override;
    bool isKeepWaiting(const Data& packet) const override;
    void setResponseExpected(bool expected) override;
};

/// Stands in for a command that does not exist: never well formed, never answered.
class NullCommand : public Command {
public:
    Command* create(const std::string&) const override { return new NullCommand; }
};

} // namespace pyx
