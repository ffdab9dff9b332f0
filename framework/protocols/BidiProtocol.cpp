#include "framework/protocols/BidiProtocol.h"

#include "export/common/settings/Settings.h"
#include "framework/commands/InterpreterManager.h"
#include "framework/commands/NpaPacket.h"
#include "framework/variables/VariableAccess.h"

#include <algorithm>

namespace pyx {
namespace {

constexpr DwordSetting bidiTimeout{sections::settings, "BidiTimeout", 4000};

/// As much of a request as an interpreter needs to tell its answer.
constexpr std::uint32_t identifyingBytes = 8;

/// For how many times BidiTimeout, from the write, a device may keep a transaction waiting in all. The
/// transaction lock holds every other user of the stack meanwhile.
constexpr std::uint64_t patienceInTimeouts = 8;

bool isKeepWaiting(const Data& data) {
    constexpr std::uint8_t allButTheLastByte[] = {0xA5, 0x00, 0x05, 0x40, 0xFF, 0x80, 0x00};
    return data.getLength() == sizeof allButTheLastByte + 1 &&
           data.text().starts_with(asText(allButTheLastByte));
}

} // namespace

/// Shows the receiving thread a transaction's command for as long as the command exists.
class BidiProtocol::Expectation {
public:
    Expectation(BidiProtocol& layer, const Command& command) : layer_(layer) { show(&command); }
    Expectation(const Expectation&) = delete;
    ~Expectation() { show(nullptr); }

private:
    void show(const Command* command) {
        ScopedLock lock(layer_.lock_);
        layer_.command_ = command;
        layer_.news_ = News::none;
        layer_.answerBegun_ = false;
        layer_.closed_ = layer_.heldBack_ = false;
        ++layer_.transaction_;
    }

    BidiProtocol& layer_;
};

BidiProtocol::BidiProtocol(Input input) : input_(input), timeout_(bidiTimeout.read()) {}

void BidiProtocol::doAccept(Data& data) {
    if (data.getStatus() != ERROR_SUCCESS || isKeepWaiting(data) || input_ == Input::messages) {
        deliver(data);
        return;
    }

    if (dropLeftover_.exchange(false))
        received_.clear();
    received_.append(data);
    PacketManager* packets = InterpreterManager::getInstance().getPacketManager(received_);
    while (!received_.isEmpty()) {
        Data packet;
        std::uint32_t count = 0;
        if (packets->getPacket(received_, packet, count) != status::success || count == 0)
            break;
        received_.consume(std::min(count, received_.getLength()), false);
        deliver(packet);
        packets->packetDelivered(packet);
    }
    received_.consume(0, true);
}

void BidiProtocol::deliver(Data& packet) {
    // Judged before it goes up, where it may be consumed, and where the host may stay until another
    // transaction has begun.
    News news = News::none;
    std::uint64_t transaction = 0;
    const std::uint32_t failure = packet.getStatus();
    {
        ScopedLock lock(lock_);
        transaction = transaction_;
        news = judge(packet);
    }

    passUp(packet);
    if (news != News::answer && packet.getStatus() == ERROR_CANCELLED)
        return;

    if (news != News::none) {
        {
            ScopedLock lock(lock_);
            if (transaction == transaction_ && !closed_) {
                news_ = std::max(news_, news);
                answerBegun_ |= news == News::partOfAnswer;
                if (news == News::failure)
                    failure_ = failure;
            }
        }
        newsArrived_.set();
    }
}

BidiProtocol::News BidiProtocol::judge(const Data& packet) const {
    if (!command_)
        return News::none;
    if (packet.getStatus() != ERROR_SUCCESS)
        return News::failure;
    if (isKeepWaiting(packet))
        return News::keepWaiting;
    // Only the first part has to say what it answers.
    if (!answerBegun_ && !command_->isResponse(packet))
        return News::none;
    const NpaPacket npa(packet.bytes());
    return npa.isWellFormed() && npa.has(NpaPacket::moreFollows) ? News::partOfAnswer : News::answer;
}

std::uint32_t BidiProtocol::doClose() {
    const std::uint32_t result = closeSideB();
    // Half a packet must not swallow the start of the next connection. A query's thread may be handing up
    // what was held back, so the receiving side clears it.
    dropLeftover_ = true;
    // No answer can come any more: the transaction under way ends now, as a job that a close cuts off does.
    {
        ScopedLock lock(lock_);
        if (command_ && !closed_) {
            closed_ = true;
            if (news_ < News::failure) {
                news_ = News::failure;
                failure_ = ERROR_PRINT_CANCELLED;
            }
        }
    }
    newsArrived_.set();
    return result;
}

void BidiProtocol::noteHeldBack() {
    {
        ScopedLock lock(lock_);
        if (!command_)
            return;
        heldBack_ = true;
    }
    newsArrived_.set();
}

void BidiProtocol::transact(Data& request) {
    std::string variables;
    VariableAccess::setByteArray(variables, vars::dataBytes, request.getBytes(),
                                 std::min(request.getLength(), identifyingBytes));
    const OwnedCommand command = InterpreterManager::getInstance().makeCommand(variables);

    ScopedLock turn(transactionLock_);
    const Expectation expectation(*this, *command);
    if (input_ == Input::datagrams)
        dropLeftover_ = true;
    if (writeWhole(request) && command->isResponseExpected())
        request.setStatus(awaitAnswer());
}

bool BidiProtocol::writeWhole(Data& request) {
    const std::uint32_t total = request.getLength();
    request.setStatus(ERROR_SUCCESS);
    while (!request.isEmpty() && request.getStatus() == ERROR_SUCCESS) {
        request.setBytesWritten(0);
        passDown(request);
        if (request.getStatus() == ERROR_SUCCESS && request.getBytesWritten() == 0)
            request.setStatus(ERROR_WRITE_FAULT); // trying again would only spin
        request.consume(std::min(request.getBytesWritten(), request.getLength()), false);
    }
    request.setBytesWritten(total - request.getLength());
    return request.getStatus() == ERROR_SUCCESS;
}

// The news is state and the event only a doorbell, so it does not matter whether the news comes before
// the wait or during it, nor that the bell may still be ringing for an earlier transaction. Side B may ring
// it too, to be looked in on for what it holds back.
std::uint32_t BidiProtocol::awaitAnswer() {
    const DWORD start = GetTickCount();
    const std::uint64_t patience = patienceInTimeouts * timeout_;
    const auto left = [](DWORD since, std::uint64_t span) {
        return static_cast<DWORD>(span - std::min<std::uint64_t>(GetTickCount() - since, span));
    };
    DWORD lookIn = INFINITE;
    for (DWORD since = start;;) {
        const DWORD untilTimeout =
            timeout_ == INFINITE ? INFINITE : std::min(left(since, timeout_), left(start, patience));
        const bool rang = newsArrived_.wait(std::min(untilTimeout, lookIn));
        const bool timeToLook = !rang && lookIn < untilTimeout;
        bool look = false;
        {
            ScopedLock lock(lock_);
            const News news = std::exchange(news_, News::none);
            look = std::exchange(heldBack_, false) || timeToLook;
            if (news == News::answer)
                return ERROR_SUCCESS;
            if (news == News::failure)
                return failure_;
            if (timeout_ != INFINITE && left(start, patience) == 0)
                break;
            if (news != News::none)
                since = GetTickCount();
            else if (!rang && !timeToLook &&
                     answerBegun_) // half an answer is one: its last packet says more was due
                return ERROR_SUCCESS;
            else if (!rang && !timeToLook)
                break;
        }
        if (look)
            lookIn = offerHeldBack(false, 0);
    }

    offerHeldBack(true, timeout_);
    ScopedLock lock(lock_);
    const News news = std::exchange(news_, News::none);
    if (news == News::answer)
        return ERROR_SUCCESS;
    return news == News::failure ? failure_ : ERROR_TIMEOUT;
}

} // namespace pyx
