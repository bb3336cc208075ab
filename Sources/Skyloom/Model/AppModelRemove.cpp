// Removing a wallpaper from the targeted displays and pausing desktop playback.
#include <QString>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <utility>

#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/SystemWallpaper/DesktopImageReadback.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

// The local file of a remembered picture address; none for text that is no file address.
std::optional<fs::path> pictureFile(const std::string& address) {
    // The text is parsed strictly, and anything that is not a valid local-file URL, or that
    // resolves to an empty path, gives no file, so the caller falls back to the system default
    // picture.
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty()) return std::nullopt;
    return fs::path(path.toStdString());
}

}  // namespace

// With no wallpaper, every display from targetScreens is cleared. With one, only the displays
// whose saved assignment is that wallpaper's id are cleared. The running operation and automation
// are stopped before anything is changed.
void AppModel::remove(const std::optional<Wallpaper>& wallpaper) {
    cancelOperation();
    stopAutomation();

    ScreenList screens = targetScreens(std::nullopt);
    if (wallpaper) {
        const std::string id = wallpaper->id();
        // A display is dropped when it has no assignment or its assignment names another id. For
        // example, with assignments {A: "x", B: "y"}, removing "x" leaves only A.
        std::erase_if(screens, [&](const platform::DisplayScreen& screen) {
            const auto found = state_.assignments.find(DesktopEngine::screenID(screen));
            return found == state_.assignments.end() || found->second != id;
        });
    }
    // Nothing matched, but the user still gets the same toast as a removal.
    if (screens.empty()) {
        notify("Wallpaper removed");
        return;
    }

    int restored = 0;
    int reset = 0;
    for (const auto& screen : screens) {
        const std::string key = DesktopEngine::screenID(screen);
        std::optional<fs::path> previous;
        if (const auto found = state_.previousDesktops.find(key); found != state_.previousDesktops.end()) {
            previous = pictureFile(found->second);
        }
        // The remembered picture counts only if it is a local file. Otherwise the system default
        // is used, if readback finds one.
        const std::optional<fs::path> picture =
            previous ? previous : DesktopImageReadback::systemDefault(environment_.fileExists);
        // Without any picture, the display is not repainted, but its playback still stops and its
        // assignment is dropped.
        if (picture) {
            try {
                engine_->setDesktopPicture(*picture, screen);
            } catch (const std::exception& error) {
                // This display keeps everything it had.
                fail("Could not restore previous wallpaper", error);
                // Skipping the rest leaves the assignment and remembered picture in place, so the
                // removal can be tried again.
                continue;
            }
            // Counts toward "restored" when a remembered picture was shown, and toward "reset"
            // when the default was shown.
            ++(previous ? restored : reset);
        }
        engine_->stop(key);
        {
            // The assignment and then the remembered picture are removed in two steps, each from a
            // fresh copy of the current state.
            PersistentState next = state_;
            next.assignments.erase(key);
            setState(std::move(next));
        }
        {
            PersistentState next = state_;
            next.previousDesktops.erase(key);
            setState(std::move(next));
        }
        // A failure here is reported, but the local removal already made stays.
        if (supportsNativeDesktop()) {
            try {
                nativeDesktop_->unassign(key);
            } catch (const std::exception& error) {
                fail("Could not remove native assignment", error);
            }
        }
    }
    // Restoring wins the message. For example, one display restored and one reset gives "Previous
    // wallpaper restored".
    if (restored > 0) {
        notify("Previous wallpaper restored");
    } else if (reset > 0) {
        notify("Desktop reset to the macOS default");
    } else {
        notify("Wallpaper removed");
    }
}

void AppModel::togglePause() {
    setManuallyPaused(!manuallyPaused_);
    engine_->setManuallyPaused(manuallyPaused_);
    engine_->refreshPlayback();
    if (menuChanged_) menuChanged_();
    // The pause follows the system path whenever it is supported, also while switched off.
    if (supportsNativeDesktop()) {
        try {
            nativeDesktop_->sync(state_.settings, manuallyPaused_);
        } catch (const std::exception& error) {
            fail("Could not change desktop playback", error);
        }
    }
}

}  // namespace vividra
