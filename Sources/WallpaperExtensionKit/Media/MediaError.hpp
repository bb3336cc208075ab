#pragma once
// The one error of the media stand-in: a domain, a code and the user's text as what().

#include <stdexcept>
#include <string>

namespace vividra::media {

class MediaError : public std::runtime_error {
public:
    // The domain and code of a file that holds no video track.
    static constexpr const char* cocoaDomain = "NSCocoaErrorDomain";
    static constexpr int fileReadCorruptFile = 259;
    static constexpr const char* ffmpegDomain = "FFmpeg";

    MediaError(std::string domain, int code, const std::string& text)
        : std::runtime_error(text), domain_(std::move(domain)), code_(code) {}

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }

private:
    std::string domain_;
    int code_;
};

}  // namespace vividra::media
