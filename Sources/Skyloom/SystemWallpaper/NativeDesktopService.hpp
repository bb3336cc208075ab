#pragma once
// The application's owner of the shared desktop configuration: keeps it in memory,
// reads "skyloom-desktop.json" from the extension's Documents folder at most once,
// writes it back atomically and tells the extension with "desktopChanged".
// Main thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Platform/Notifications/NotificationCenter.hpp"
#include "WallpaperCore/Records/AppSettings.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"
#include "WallpaperCore/SystemWallpaper/WallpaperStoreCompatibility.hpp"

namespace vividra {

// The system path was declined; the message is the state's guidance.
class NativeDesktopUnavailable : public std::runtime_error {
public:
    explicit NativeDesktopUnavailable(NativeDesktopAvailability::State state)
        : std::runtime_error(state.guidance().value_or("")), state_(std::move(state)) {}
    const NativeDesktopAvailability::State& state() const { return state_; }

private:
    NativeDesktopAvailability::State state_;
};

class NativeDesktopService {
public:
    // `documents` defaults to the extension container's Documents folder. Touches no file.
    explicit NativeDesktopService(std::optional<std::filesystem::path> documents = std::nullopt,
                                  platform::NotificationCenter& notifications = platform::NotificationCenter::shared());
    NativeDesktopService(const NativeDesktopService&) = delete;
    NativeDesktopService& operator=(const NativeDesktopService&) = delete;

    const std::filesystem::path& documents() const { return documents_; }
    // The configuration last read from or written to the document.
    const NativeDesktopConfiguration& configuration() const { return configuration_; }
    std::filesystem::path documentPath() const { return documents_ / NativeDesktopConfiguration::filename; }

    // Called when the system path is declined while selecting the extension.
    std::function<void()> onDeclined;

    // Reads the document once, off the main thread. A read or write that happened
    // meanwhile wins over the late result. Never fails: an unreadable or undecodable
    // document leaves the configuration as it was.
    QCoro::Task<void> prepare();

    // Writes the settings and pause flag when there are assignments and they changed.
    // Throws the error of a failed write.
    void sync(const AppSettings& settings, bool paused);
    // Assigns `videoID` to every display of `displays` (others keep theirs) and writes
    // the document, also when nothing changed. Throws the error of a failed write.
    void publish(const std::string& videoID, const std::vector<std::string>& displays, const AppSettings& settings,
                 bool paused);
    // Drops the display's assignment and writes the document, also when it had none.
    void unassign(const std::string& display);

private:
    void readOnFirstUse();
    void adopt(const std::optional<std::string>& bytes);
    static NativeDesktopConfiguration candidate(std::map<std::string, std::string> assignments,
                                                const AppSettings& settings, bool paused);
    // The only writer of the document: folder, atomic write, then the notification.
    void commit(const NativeDesktopConfiguration& configuration);

    std::filesystem::path documents_;
    platform::NotificationCenter& notifications_;
    NativeDesktopConfiguration configuration_;
    bool readFromDisk_ = false;
};

}  // namespace vividra
