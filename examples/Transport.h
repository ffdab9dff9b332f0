#pragma once

// The plumbing that every host needs: loading the module, and holding a connection. Copy it freely.

#include <Ip1Transport.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

/// The module never throws: it reports Windows error codes. This host prefers exceptions.
inline void check(std::uint32_t status, const std::string& what) {
    if (status != 0)
        throw std::runtime_error(what + " failed with status " + std::to_string(status));
}

/// Carries things from the module's threads to ours. A callback should do no more than this.
template <class Item>
class Mailbox {
public:
    void post(Item item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        arrived_.notify_one();
    }

    Item take() {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, std::chrono::seconds(30), [this] { return !items_.empty(); }))
            throw std::runtime_error("The device said nothing");
        Item item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Item> items_;
};

/// The layer on top of a stack, to which the module hands up what arrives.
class Listener : public pyx::Connectable {
public:
    Mailbox<std::string> received;
    Mailbox<pyx::Notification> notifications;

private:
    // The module calls these on its own threads, and with a post's response on the poster's. What they are
    // given is gone when they return.
    void doAccept(pyx::Data& data) override { received.post(std::string(data.text())); }
    void doAccept(pyx::Notification& notification) override { notifications.post(notification); }
};

/// The module, loaded and initialised for as long as this object lives. It must outlive every connection.
class Transport {
public:
    Transport() : dll_(LoadLibraryA("ZT__ip1.dll"), FreeLibrary) {
        check(dll_ ? 0 : GetLastError(), "Loading ZT__ip1.dll");
        check(call<decltype(TransportInitialize)>("TransportInitialize"), "TransportInitialize");
    }
    ~Transport() { call<decltype(TransportUninitialize)>("TransportUninitialize"); }

    std::string name() const {
        char buffer[32] = "";
        std::uint32_t needed = 0;
        check(call<decltype(TransportGetName)>("TransportGetName", buffer, sizeof buffer, &needed),
              "TransportGetName");
        return buffer;
    }

    pyx::ConnectionManager& connections() const {
        return *call<decltype(TransportGetConnectionManager)>("TransportGetConnectionManager");
    }
    pyx::VisitorManager& visitors() const {
        return *call<decltype(TransportGetVisitorManager)>("TransportGetVisitorManager");
    }
    pyx::Discoverer& discoverer() const {
        return *call<decltype(TransportGetDiscoverer)>("TransportGetDiscoverer");
    }

    /// A stack and the layer that it reports to. Callers who ask for the same one share it, and the module
    /// reports to the layer of the first of them only, however long the others hold the stack. So they all
    /// get that one, which lives until the last of them has let go.
    struct Stack {
        pyx::Connectable* top;
        std::shared_ptr<Listener> listener;
    };

    Stack hold(const std::string& device, const std::string& type) const {
        auto listener = std::make_shared<Listener>();
        // Held over the module's call, so that the last holder of a stack cannot let go of it meanwhile.
        std::lock_guard lock(stacksLock_);
        pyx::Connectable* top = connections().doGetConnection(listener.get(), device, type);
        auto& [first, holders] = stacks_[top];
        if (holders++ == 0)
            first = listener; // else the module has not linked ours, and never calls it
        return {top, first};
    }

    void letGo(const Stack& stack) const {
        std::lock_guard lock(stacksLock_);
        connections().doReleaseConnection(stack.top);
        if (--stacks_[stack.top].second == 0)
            stacks_.erase(stack.top); // the stack is gone, and its address may come again for another
    }

private:
    template <class Function, class... Arguments>
    std::invoke_result_t<Function, Arguments...> call(const char* name, Arguments... arguments) const {
        return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(dll_.get(), name)))(
            arguments...);
    }

    std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> dll_;
    mutable std::mutex stacksLock_;
    mutable std::map<pyx::Connectable*, std::pair<std::shared_ptr<Listener>, int>> stacks_; // and holders
};

/// The host's end of a connection. Two of them for the same device and type share one stack, and one mailbox
/// for all that it hands up, for both: what one takes, the other does not get. They may go in any order.
class Connection : public pyx::Connectable {
public:
    /// `device` is a transport string, such as discovery reports.
    Connection(const Transport& transport, const std::string& device, const std::string& type)
        : transport_(transport), held_(transport.hold(device, type)), stack_(*held_.top) {}

    ~Connection() override {
        if (isOpen())
            stack_.close();
        transport_.letGo(held_);
    }

    // open() and close() of this layer lead here.
    std::uint32_t doOpen() override { return stack_.open(); }
    std::uint32_t doClose() override { return stack_.close(); }

    void write(const std::string& bytes) {
        pyx::Data data(bytes);
        stack_.doWrite(data);
        check(data.getStatus(), "A write");
    }

    /// Sends one of the module's visitors down the stack, and gives what it leaves in its data.
    std::string visit(const std::string& visitorName, const std::string& input = {}) {
        pyx::Data data(input);
        pyx::Visitor* visitor = transport_.visitors().doGetVisitor(visitorName);
        visitor->setData(&data);
        visitor->setLastVisited(stack_.getSide(sideA)); // coming from above is what sends it down
        stack_.doAccept(*visitor);
        const std::uint32_t status = visitor->getStatus();
        transport_.visitors().releaseVisitor(visitor);
        check(status, visitorName);
        return std::string(data.text());
    }

    Mailbox<std::string>& received() const { return held_.listener->received; }
    Mailbox<pyx::Notification>& notifications() const { return held_.listener->notifications; }

private:
    const Transport& transport_;
    const Transport::Stack held_;
    pyx::Connectable& stack_;
};
