#pragma once
// The one cancellation error of the system. Long blocking operations take a
// std::stop_token and throw `Cancelled` when its stop has been requested; callers
// pass it on unchanged and never turn it into another error.

#include <exception>
#include <stop_token>

namespace vividra::platform {

class Cancelled : public std::exception {
public:
    const char* what() const noexcept override;
};

// Throws Cancelled when a stop has been requested on `token`.
inline void checkCancellation(const std::stop_token& token) {
    if (token.stop_requested()) throw Cancelled();
}

}  // namespace vividra::platform
