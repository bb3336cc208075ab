#pragma once
// The failure of the media store, the video probe, the desktop engine and still store,
// and the services that deploy to the wallpaper extension. `what()` is the user's text.

#include <exception>
#include <string>
#include <utility>

namespace vividra {

class MediaFailure : public std::exception {
public:
    enum class Case {
        invalid,  // the input or the file cannot be used
        missing,  // a file that is needed is absent
    };

    static MediaFailure invalid(std::string text) { return MediaFailure(Case::invalid, std::move(text)); }
    static MediaFailure missing(std::string text) { return MediaFailure(Case::missing, std::move(text)); }

    Case kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const MediaFailure& other) const noexcept {
        return kind_ == other.kind_ && text_ == other.text_;
    }

private:
    MediaFailure(Case kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Case kind_;
    std::string text_;
};

// The texts of the store's own failures.
namespace mediaFailureText {
inline constexpr const char* importMissing =
    "The imported file is missing. Import it again to repair this wallpaper.";
inline constexpr const char* notDownloaded = "This original is not downloaded yet.";
inline constexpr const char* cannotPlay = "This video cannot be played on this Mac.";
inline constexpr const char* noVideoTrack = "Choose a video containing at least one playable video track.";
}  // namespace mediaFailureText

}  // namespace vividra
