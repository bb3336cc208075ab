#pragma once
// The one error of the stand-in wallpaper framework's transport: a value, frame or
// message that cannot be read or sent, a refused call, a reply that was dropped, or a
// connection that ended while a call waited for its reply.

#include <stdexcept>
#include <string>

namespace vividra::kit {

class TransportError : public std::runtime_error {
public:
    enum class Reason {
        malformed,         // bytes that are not a value, frame or message of the protocol
        limitExceeded,     // a value, frame or descriptor count beyond the limits
        refused,           // the peer refused the call before any handler saw it
        replyDropped,      // the peer's handler let the reply go without answering
        connectionEnded,   // the connection ended (or was never up)
        io,                // the socket reported an error
    };

    TransportError(Reason reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

}  // namespace vividra::kit
