/*
 * Formats log entries and delivers them. A Logger asks the process-wide sink whether it accepts a
 * level, then hands it a LogEntry; the sink sits in a never-freed slot guarded by a mutex.
 * StderrLogSink turns each entry into one escaped line on stderr. LogCapture installs its own
 * collecting sink for its lifetime and puts back the one it replaced, so nested captures must end
 * in reverse order.
 */
#include "Platform/Logging/Log.hpp"

#include <cerrno>
#include <utility>

#include <fmt/format.h>
#include <unistd.h>

namespace vividra::platform {

std::string_view levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to LogLevel.
    return "notice";
}

std::string escapeControlCharacters(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (character == '\n') {
            escaped.append("\\n");
        } else if (character == '\r') {
            escaped.append("\\r");
        } else if ((byte < 0x20 && character != '\t') || byte == 0x7f) {
            escaped.append(fmt::format("\\x{:02x}", byte));
        } else {
            escaped.push_back(character);
        }
    }
    return escaped;
}

std::string formatLogLine(const LogEntry& entry) {
    std::string line;
    // The extra 10 covers the three spaces and the longest level name, "notice", with six letters.
    line.reserve(entry.subsystem.size() + entry.category.size() + entry.message.size() + 10);
    line.append(entry.subsystem).append(" ").append(entry.category).append(" ");
    line.append(levelName(entry.level)).append(" ");
    line.append(escapeControlCharacters(entry.message));
    return line;
}

void StderrLogSink::write(const LogEntry& entry) {
    const std::string line = formatLogLine(entry) + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        // Loops until the whole line is out, since write may accept only part of it; a call
        // interrupted by a signal is retried.
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere to report a broken stderr
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

namespace {

struct SinkSlot {
    std::mutex mutex;
    std::shared_ptr<LogSink> sink = std::make_shared<StderrLogSink>();
};

SinkSlot& sinkSlot() {
    // Never destroyed: other threads may still log while the process exits.
    static auto* const slot = new SinkSlot();
    return *slot;
}

}  // namespace

namespace Log {

std::shared_ptr<LogSink> sink() {
    SinkSlot& slot = sinkSlot();
    // The copy is taken under the lock and keeps the sink alive for the caller even if setSink
    // replaces it meanwhile.
    const std::lock_guard guard(slot.mutex);
    return slot.sink;
}

void setSink(std::shared_ptr<LogSink> sink) {
    if (!sink) sink = std::make_shared<StderrLogSink>();
    SinkSlot& slot = sinkSlot();
    const std::lock_guard guard(slot.mutex);
    slot.sink = std::move(sink);
}

}  // namespace Log

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool Logger::isEnabled(LogLevel level) const { return Log::sink()->accepts(level); }

void Logger::log(LogLevel level, std::string_view message) const {
    // One copy serves both calls, so accepts and write reach the same sink even if it is swapped
    // in between.
    const std::shared_ptr<LogSink> sink = Log::sink();
    if (!sink->accepts(level)) return;
    sink->write(LogEntry{subsystem_, category_, level, std::string(message)});
}

Signposter::Signposter(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

// fetch_add returns the old value, so the first ID is 1; relaxed order is enough because only
// uniqueness matters.
std::uint64_t Signposter::makeSignpostID() { return lastID_.fetch_add(1, std::memory_order_relaxed) + 1; }

class LogCapture::Sink final : public LogSink {
public:
    explicit Sink(LogLevel minimumLevel) : minimumLevel_(minimumLevel) {}
    // Levels compare in enum order, debug < info < notice < error < fault; the default debug
    // therefore accepts every entry.
    bool accepts(LogLevel level) const override { return level >= minimumLevel_; }
    void write(const LogEntry& entry) override {
        const std::lock_guard guard(mutex_);
        entries_.push_back(entry);
    }
    std::vector<LogEntry> entries() const {
        const std::lock_guard guard(mutex_);
        return entries_;
    }
    void clear() {
        const std::lock_guard guard(mutex_);
        entries_.clear();
    }

private:
    const LogLevel minimumLevel_;
    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
};

LogCapture::LogCapture(LogLevel minimumLevel)
    : sink_(std::make_shared<Sink>(minimumLevel)), previous_(Log::sink()) {
    Log::setSink(sink_);
}

LogCapture::~LogCapture() { Log::setSink(previous_); }

std::vector<LogEntry> LogCapture::entries() const { return sink_->entries(); }

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> lines;
    // Formats a copy of the entries, so the capture's lock is not held while lines are built.
    for (const LogEntry& entry : sink_->entries()) lines.push_back(formatLogLine(entry));
    return lines;
}

void LogCapture::clear() { sink_->clear(); }

}  // namespace vividra::platform
