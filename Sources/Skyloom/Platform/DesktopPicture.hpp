#pragma once
// The desktop picture of each screen: what the engine sets as the desktop behind its
// video windows and reads back to restore. X11DesktopPicture draws the picture into
// the screen's region of the root window's background and keeps the application's own
// record of (screen, file, options); FakeDesktopPicture holds them in memory.

#include <QImage>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Skyloom/Platform/Screens.hpp"

namespace vividra::platform {

// How a picture fills its screen.
struct DesktopPictureOptions {
    // The scaling: 0 proportionally down only, 1 stretched to the screen, 2 none (centred),
    // 3 proportionally up or down. Absent: 3.
    std::optional<int> imageScaling;
    // Whether a proportional scaling may crop to fill the screen (true) or must show the
    // whole picture inside black bars (false). Absent: false.
    std::optional<bool> allowClipping;

    static constexpr int proportionallyUpOrDown = 3;

    bool operator==(const DesktopPictureOptions&) const = default;
};

// A picture could not be set; what() is the user's text.
struct DesktopPictureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A picture decoded and scaled for one screen ahead of setting it: the slow part of
// setting a picture, done off the main thread by `preparePicture`.
struct PreparedPicture {
    std::filesystem::path file;
    DesktopPictureOptions options;
    QSize size;
    bool readable = false;  // the file decoded as a picture
    QImage pixels;          // empty unless readable and `size` is not
};

// Decodes `file` and scales it to fill `screen` as `options` say. Any thread.
PreparedPicture preparePicture(const std::filesystem::path& file, const DisplayScreen& screen,
                               const DesktopPictureOptions& options);

class DesktopPicture {
public:
    virtual ~DesktopPicture() = default;
    // The file the screen shows as desktop picture, when known.
    virtual std::optional<std::filesystem::path> imageFile(const DisplayScreen& screen) const = 0;
    // The options it was set with; empty when none are known.
    virtual DesktopPictureOptions options(const DisplayScreen& screen) const = 0;
    // Makes `file` the screen's desktop picture. Throws DesktopPictureError.
    virtual void setImage(const std::filesystem::path& file, const DisplayScreen& screen,
                          const DesktopPictureOptions& options) = 0;
    // The same with the picture prepared ahead (its file and options) for `screen`.
    virtual void setPreparedImage(const PreparedPicture& prepared, const DisplayScreen& screen) {
        setImage(prepared.file, screen, prepared.options);
    }
};

// The root window's background pixmap, published through _XROOTPMAP_ID and
// ESETROOT_PMAP_ID as desktop tools do (the pixmap outlives the process), with the
// record in the root window's "_VIVIDRA_DESKTOP_PICTURE" property (JSON: the pixmap and,
// by display key, the file and options). The record counts
// only while the published pixmap is still the one it was written with: once another
// tool has set a background, no picture is known.
class X11DesktopPicture final : public DesktopPicture {
public:
    std::optional<std::filesystem::path> imageFile(const DisplayScreen& screen) const override;
    DesktopPictureOptions options(const DisplayScreen& screen) const override;
    void setImage(const std::filesystem::path& file, const DisplayScreen& screen,
                  const DesktopPictureOptions& options) override;
    void setPreparedImage(const PreparedPicture& prepared, const DisplayScreen& screen) override;

    static constexpr const char* recordProperty = "_VIVIDRA_DESKTOP_PICTURE";
};

class FakeDesktopPicture final : public DesktopPicture {
public:
    struct Entry {
        std::filesystem::path file;
        DesktopPictureOptions options;
    };

    std::optional<std::filesystem::path> imageFile(const DisplayScreen& screen) const override;
    DesktopPictureOptions options(const DisplayScreen& screen) const override;
    void setImage(const std::filesystem::path& file, const DisplayScreen& screen,
                  const DesktopPictureOptions& options) override;

    // Pictures by display key; tests set former pictures here directly.
    std::map<std::string, Entry> pictures;
    // Screens (by display key) whose writes are refused.
    std::set<std::string> refused;
    // Whether reading a picture back answers nothing, as a system that has not yet
    // caught up with a write does.
    bool readBackAbsent = false;
    // Every accepted write, in order: (display key, file).
    std::vector<std::pair<std::string, std::filesystem::path>> writes;
};

}  // namespace vividra::platform
