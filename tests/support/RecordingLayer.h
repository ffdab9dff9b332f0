#pragma once

#include "framework/host/Notification.h"
#include "framework/layers/Layers.h"
#include "tests/support/Inbox.h"

#include <functional>
#include <initializer_list>
#include <string>

namespace pyx::test {

/// Bytes as a string, which is how the tests hold and compare them: `hex("A5 00 03") + "abc"`.
inline std::string hex(std::string_view digits) {
    std::string bytes;
    for (std::size_t at = 0; (at = digits.find_first_not_of(' ', at)) != std::string_view::npos; at += 2)
        bytes += static_cast<char>(std::stoi(std::string(digits.substr(at, 2)), nullptr, 16));
    return bytes;
}

/// Bytes in which anything lost, repeated or moved shows.
inline std::string pattern(std::size_t size, std::uint32_t seed = 1) {
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>((seed = seed * 1664525 + 1013904223) >> 24);
    return bytes;
}

/// The neighbour of whatever is tested: above it as the host, below it as a scripted peer.
class RecordingLayer : public Adapter {
public:
    Inbox<std::string> received; ///< came up
    Inbox<std::string> written;  ///< came down
    Inbox<Notification> notifications;

    /// Set these before any traffic. By default a write is taken whole.
    std::function<void(Data&)> onWrite = [](Data& data) {
        data.setBytesWritten(data.getLength());
        data.setStatus(0);
    };
    std::function<void(Data&)> onReceive = [](Data&) {};
    std::function<void(Notification&)> onNotification = [](Notification&) {};
    std::function<std::uint32_t()> onOpen = [] { return 0; };
    std::function<std::uint32_t()> onClose = [] { return 0; };

    /// Sends bytes up, as a device would.
    void deliver(std::string_view bytes) {
        Data data(bytes);
        passUp(data);
    }

    using Adapter::doAccept;
    void doAccept(Notification& notification) override {
        notifications.add(notification);
        onNotification(notification);
    }
    void doAccept(Data& data) override {
        received.add(std::string(data.text()));
        onReceive(data);
    }
    void doWrite(Data& data) override {
        written.add(std::string(data.text()));
        onWrite(data);
    }
    std::uint32_t doOpen() override { return onOpen(); }
    std::uint32_t doClose() override { return onClose(); }
};

/// Links layers into a stack, top first.
inline void link(std::initializer_list<Connectable*> layers) {
    Connectable* upper = nullptr;
    for (Connectable* layer : layers) {
        if (upper) {
            upper->setSide(Connectable::sideB, layer);
            layer->setSide(Connectable::sideA, upper);
        }
        upper = layer;
    }
}

} // namespace pyx::test
