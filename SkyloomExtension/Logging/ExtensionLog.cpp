#include "SkyloomExtension/Logging/ExtensionLog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/FolderHandle.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"

namespace vividra::extension {

namespace fs = std::filesystem;

bool diagnosticSwitch::isPresent(const fs::path& documents, std::string_view name) {
    std::error_code error;
    return fs::exists(documents / name, error);
}

std::string logTimestamp(double secondsSince1970) {
    const double milliseconds = std::floor(secondsSince1970 * 1000.0);
    const auto total = static_cast<std::int64_t>(milliseconds);
    std::int64_t seconds = total / 1000;
    std::int64_t millis = total % 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
}

ExtensionLog::ExtensionLog(fs::path documents, const platform::Clock& clock, std::int64_t rotationSize)
    : documents_(std::move(documents)),
      logURL_(documents_ / filename),
      clock_(clock),
      rotationSize_(rotationSize) {
    std::error_code ignored;
    fs::create_directories(documents_, ignored);
}

ExtensionLog& ExtensionLog::shared() {
    static auto* log = new ExtensionLog(ExtensionContainer::documents());  // kept for the process
    return *log;
}

bool ExtensionLog::verboseLoggingEnabled() {
    std::call_once(verboseOnce_, [&] { verbose_ = diagnosticSwitch::isPresent(documents_, diagnosticSwitch::verboseLog); });
    return verbose_;
}

namespace {

// Writes all of `bytes` (one write call unless the system takes less); false on failure.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

platform::FileDescriptor ExtensionLog::openLogHandle() const {
    // Opened in Documents without following a link and without blocking: a link or a FIFO
    // at the log's name is never written through (nor waited on) but replaced below.
    const auto open = [&] {
        try {
            return platform::FolderHandle::open(documents_, false).openForWriting(filename, true, false);
        } catch (const std::exception&) {
            return platform::FileDescriptor();
        }
    };
    if (auto handle = open(); handle.isOpen()) return handle;
    try {
        platform::files::writeAtomically(logURL_, "");
    } catch (const std::exception&) {
        // The second attempt below reports the outcome.
    }
    return open();
}

void ExtensionLog::rotateLog() const {
    const fs::path folder = logURL_.parent_path();
    const std::string base = logURL_.stem().string();
    const std::string extension = logURL_.extension().string();  // ".log"
    const auto generation = [&](int number) { return folder / (base + "." + std::to_string(number) + extension); };
    // A move never replaces what is at its destination, as the platform's file manager.
    const auto move = [](const fs::path& from, const fs::path& to) {
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    };
    std::error_code ignored;
    fs::remove(generation(2), ignored);
    if (fs::exists(generation(1), ignored)) move(generation(1), generation(2));
    if (fs::exists(logURL_, ignored)) move(logURL_, generation(1));
    for (int number = 3; number < 6; ++number) {
        if (fs::exists(generation(number), ignored)) fs::remove(generation(number), ignored);
    }
}

void ExtensionLog::write(std::string_view message) {
    std::string line = "[" + logTimestamp(clock_.now()) + "] ";
    line.append(message);
    line.push_back('\n');

    bool haveHandle = false;
    {
        const std::scoped_lock lock(lock_);
        if (!handle_.isOpen()) {
            handle_ = openLogHandle();
        } else {
            // With O_APPEND the offset only tells the size; a failed seek leaves the
            // handle as it is.
            const off_t size = ::lseek(handle_.get(), 0, SEEK_END);
            if (size >= rotationSize_) {
                handle_ = platform::FileDescriptor();
                rotateLog();
                handle_ = openLogHandle();
            }
        }
        // The line is written while the lock is held: a rotation on another thread could
        // otherwise close this descriptor first, and the line would land in whatever file
        // reuses its number.
        haveHandle = handle_.isOpen();
        if (haveHandle) writeAll(handle_.get(), line);  // a failed write is dropped
    }
    if (!haveHandle) {
        try {
            platform::files::writeAtomically(logURL_, line);
        } catch (const std::exception&) {
            // Logging never fails towards its caller.
        }
    }
}

void extensionLog(std::string_view message) { ExtensionLog::shared().write(message); }

}  // namespace vividra::extension
