#pragma once
// The extension's own log: timestamped lines in "extension.log" in its Documents folder,
// rotated by size with two older generations kept, verbose lines only while the flag file
// "VERBOSE_LOG" was there at the first verbose call, and the diagnostic flag files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/FileSystem/FileDescriptor.hpp"
#include "Platform/Time/Clock.hpp"

namespace vividra::extension {

// Flag files of the Documents folder, acted on by mere presence; nothing creates them.
namespace diagnosticSwitch {
inline constexpr std::string_view verboseLog = "VERBOSE_LOG";
inline constexpr std::string_view colorDiagnostics = "COLOR_DIAG";
inline constexpr std::string_view bisectStill = "BISECT_STILL";

// Whether the flag file `name` exists in `documents` (a link counts when it leads to a file).
bool isPresent(const std::filesystem::path& documents, std::string_view name);
}  // namespace diagnosticSwitch

class ExtensionLog {
public:
    static constexpr std::int64_t defaultRotationSize = 1'048'576;
    static constexpr std::string_view filename = "extension.log";

    // Creates `documents` (with the folders above it) when missing; a failure is ignored.
    // `rotationSize` is the size at which the next line starts a new file.
    explicit ExtensionLog(std::filesystem::path documents,
                          const platform::Clock& clock = platform::SystemClock::shared(),
                          std::int64_t rotationSize = defaultRotationSize);
    ExtensionLog(const ExtensionLog&) = delete;
    ExtensionLog& operator=(const ExtensionLog&) = delete;

    // The log of the extension process: "extension.log" in ExtensionContainer::documents(),
    // made on first use and kept for the process.
    static ExtensionLog& shared();

    const std::filesystem::path& logURL() const { return logURL_; }

    // Appends "[<timestamp>] <message>\n". Any thread; never fails towards the caller.
    void write(std::string_view message);

    // Writes the message that `message` builds, only in verbose mode (built only then).
    template <typename Build>
    void trace(Build&& message) {
        if (verboseLoggingEnabled()) write(std::forward<Build>(message)());
    }

    // Whether "VERBOSE_LOG" existed in the Documents folder when this was first asked;
    // fixed for the life of the log.
    bool verboseLoggingEnabled();

private:
    // Under `lock_`: an open descriptor appending to `logURL_`, or none.
    platform::FileDescriptor openLogHandle() const;
    // Shifts extension.log to extension.1.log and extension.1.log to extension.2.log,
    // dropping the older generations. Every step ignores its own failure.
    void rotateLog() const;

    std::filesystem::path documents_;
    std::filesystem::path logURL_;
    const platform::Clock& clock_;
    std::int64_t rotationSize_;
    std::mutex lock_;
    platform::FileDescriptor handle_;  // guarded by lock_
    std::once_flag verboseOnce_;
    bool verbose_ = false;
};

// "2026-03-01T09:41:07.250Z": UTC, milliseconds (cut, not rounded).
std::string logTimestamp(double secondsSince1970);

// One line into the shared log, always.
void extensionLog(std::string_view message);

// One line into the shared log in verbose mode only; `message` is called only then.
template <typename Build>
void traceLog(Build&& message) {
    ExtensionLog::shared().trace(std::forward<Build>(message));
}

}  // namespace vividra::extension
