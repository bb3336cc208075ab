#pragma once
// The process's log: loggers named by a subsystem and a category write entries at a
// level; the process-wide sink turns each entry into one line on stderr
// ("subsystem category level message"). Tests swap the sink for a capture.
//
// Signposted intervals have no profiler to go to on Linux: a performance span is
// its own interval, and `Signposter` only hands out the identifiers that name them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vividra::platform {

enum class LogLevel { debug, info, notice, error, fault };

// "debug", "info", "notice", "error", "fault".
std::string_view levelName(LogLevel level);

struct LogEntry {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::notice;
    std::string message;

    bool operator==(const LogEntry&) const = default;
};

// "subsystem category level message" without a line end. Line breaks and other
// control characters inside the message are written as escapes ("\n", "\x1b"), so
// that one entry is always exactly one line.
std::string formatLogLine(const LogEntry& entry);

// `text` with its line breaks and other control characters written as escapes ("\n",
// "\r", "\x1b"; a tab stays), so that it never breaks the line it is printed on.
std::string escapeControlCharacters(std::string_view text);

// Receives every entry a logger writes. Called from any thread.
class LogSink {
public:
    virtual ~LogSink() = default;
    // Whether entries of this level are wanted at all (lets callers skip building them).
    virtual bool accepts(LogLevel level) const = 0;
    virtual void write(const LogEntry& entry) = 0;
};

// The default sink: every level, one line per entry on stderr, written with a single
// write so that lines from several threads or processes never interleave.
class StderrLogSink final : public LogSink {
public:
    bool accepts(LogLevel) const override { return true; }
    void write(const LogEntry& entry) override;
};

namespace Log {

// The sink every logger writes to; the stderr sink unless replaced.
std::shared_ptr<LogSink> sink();
// Replaces the process-wide sink; nullptr restores the stderr sink.
void setSink(std::shared_ptr<LogSink> sink);

}  // namespace Log

class Logger {
public:
    Logger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Whether the current sink accepts entries of this level.
    bool isEnabled(LogLevel level) const;
    void log(LogLevel level, std::string_view message) const;
    void debug(std::string_view message) const { log(LogLevel::debug, message); }
    void info(std::string_view message) const { log(LogLevel::info, message); }
    void notice(std::string_view message) const { log(LogLevel::notice, message); }
    void error(std::string_view message) const { log(LogLevel::error, message); }
    void fault(std::string_view message) const { log(LogLevel::fault, message); }

private:
    std::string subsystem_;
    std::string category_;
};

// The state of one signposted interval: its identifier.
struct SignpostIntervalState {
    std::uint64_t signpostID = 0;
    bool operator==(const SignpostIntervalState&) const = default;
};

class Signposter {
public:
    Signposter(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // A fresh identifier, unique for this signposter (never 0); safe from any thread.
    std::uint64_t makeSignpostID();

private:
    std::string subsystem_;
    std::string category_;
    std::atomic<std::uint64_t> lastID_{0};
};

// Test fake: while alive, every entry goes to this capture instead of the sink that
// was installed before; the destructor puts that sink back. Entries below
// `minimumLevel` are refused, as a sink that drops them would.
class LogCapture {
public:
    explicit LogCapture(LogLevel minimumLevel = LogLevel::debug);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> entries() const;
    // The entries as `formatLogLine` writes them.
    std::vector<std::string> lines() const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<LogSink> previous_;
};

}  // namespace vividra::platform
