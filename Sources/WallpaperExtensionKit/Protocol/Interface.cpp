/*
 * Maps a protocol name to its operation table and records, per operation argument or reply
 * argument, a set of class names. withProtocol picks the extension or agent table; setClasses
 * checks the selector and argument index against that table before storing or replacing a slot;
 * classes finds a slot again. Slots live in a vector searched linearly.
 */
#include "WallpaperExtensionKit/Protocol/Interface.hpp"

#include <stdexcept>

#include <fmt/format.h>

namespace vividra::kit {

// The error slot counts as one argument, so objectError (object plus error) gives 2. The trailing
// return covers values outside the enum.
std::size_t replyArgumentCount(ReplyShape shape) {
    switch (shape) {
        case ReplyShape::none: return 0;
        case ReplyShape::error:
        case ReplyShape::object: return 1;
        case ReplyShape::objectError:
        case ReplyShape::booleanError: return 2;
    }
    return 0;
}

// Any other name throws invalid_argument; the interface gets the table's data pointer and size.
Interface Interface::withProtocol(std::string_view protocolName) {
    if (protocolName == extensionProtocolName) {
        return Interface(std::string(protocolName), extensionOperations.data(), extensionOperations.size());
    }
    if (protocolName == agentProtocolName) {
        return Interface(std::string(protocolName), agentOperations.data(), agentOperations.size());
    }
    throw std::invalid_argument(fmt::format("no protocol named {}", protocolName));
}

void Interface::setClasses(std::set<std::string> classes, std::string_view selector, std::size_t argumentIndex,
                           bool ofReply) {
    const Operation* operation = nullptr;
    // The scan runs to the end, so with duplicate selectors the last one wins.
    for (std::size_t i = 0; i < operationCount_; ++i) {
        if (operations_[i].selector == selector) operation = &operations_[i];
    }
    if (operation == nullptr) {
        throw std::invalid_argument(fmt::format("{} has no operation {}", protocol_, selector));
    }
    const std::size_t count = ofReply ? replyArgumentCount(operation->reply) : operation->argumentCount;
    // A booleanError reply has indices 0 and 1, so index 2 throws.
    if (argumentIndex >= count) {
        throw std::invalid_argument(fmt::format("{} has no {}argument {}", selector, ofReply ? "reply " : "", argumentIndex));
    }
    // Setting the same selector, index and reply flag again replaces the set, so each key has at
    // most one slot.
    for (Slot& slot : slots_) {
        if (slot.selector == selector && slot.argumentIndex == argumentIndex && slot.ofReply == ofReply) {
            slot.classes = std::move(classes);
            return;
        }
    }
    slots_.push_back(Slot{std::string(selector), argumentIndex, ofReply, std::move(classes)});
}

const std::set<std::string>* Interface::classes(std::string_view selector, std::size_t argumentIndex,
                                                bool ofReply) const {
    // A setClasses that appends may reallocate slots_, so the returned pointer is valid only until
    // the next new slot; nullptr means no set was recorded.
    for (const Slot& slot : slots_) {
        if (slot.selector == selector && slot.argumentIndex == argumentIndex && slot.ofReply == ofReply) {
            return &slot.classes;
        }
    }
    return nullptr;
}

}  // namespace vividra::kit
