#pragma once
// The interface of one side of a connection: a protocol's operations and, per argument of
// an operation or of its reply, the set of classes an object in that slot may carry. A
// connection whose exported interface is set decodes each incoming call's arguments
// against the classes of their slots.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "WallpaperExtensionKit/Protocol/Protocols.hpp"

namespace vividra::kit {

class Interface {
public:
    struct Slot {
        std::string selector;
        std::size_t argumentIndex = 0;
        bool ofReply = false;
        std::set<std::string> classes;
    };

    // The interface of `protocolName` (the extension's or the agent's protocol), with no
    // classes set. Throws std::invalid_argument for another name.
    static Interface withProtocol(std::string_view protocolName);

    const std::string& protocolName() const { return protocol_; }

    // Gives `classes` to argument `argumentIndex` of `selector` (of its reply block when
    // `ofReply`), replacing what the slot had. Throws std::invalid_argument when the
    // protocol has no such operation or the operation no such argument.
    void setClasses(std::set<std::string> classes, std::string_view selector, std::size_t argumentIndex, bool ofReply);
    // The classes of a slot; nullptr when none were set. An object in a slot without
    // classes may carry none: only the plain value kinds pass.
    const std::set<std::string>* classes(std::string_view selector, std::size_t argumentIndex, bool ofReply) const;
    // The slots given classes, in the order they were first given them.
    const std::vector<Slot>& slots() const { return slots_; }

private:
    Interface(std::string protocol, const Operation* operations, std::size_t count)
        : protocol_(std::move(protocol)), operations_(operations), operationCount_(count) {}

    std::string protocol_;
    const Operation* operations_;
    std::size_t operationCount_;
    std::vector<Slot> slots_;
};

// The number of arguments a reply block of `shape` takes.
std::size_t replyArgumentCount(ReplyShape shape);

}  // namespace vividra::kit
