#include "Skyloom/SystemWallpaper/NativeDesktopService.hpp"

#include <exception>
#include <stop_token>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

// The whole document, or nothing when it cannot be read for any reason. The extension
// writes this folder too: a link in place of the document is unreadable, never followed,
// and a document past its bound is refused unread.
std::optional<std::string> readDocument(const fs::path& path) {
    try {
        return platform::files::read(path, NativeDesktopConfiguration::maximumBytes, platform::files::Links::refuse);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Not a coroutine: the work and its captures belong to the returned task.
QCoro::Task<std::optional<std::string>> readInBackground(fs::path path) {
    return tasks::runBlocking(std::stop_token(), [path = std::move(path)](std::stop_token) { return readDocument(path); });
}

}  // namespace

NativeDesktopService::NativeDesktopService(std::optional<fs::path> documents,
                                           platform::NotificationCenter& notifications, Environment environment)
    : documents_(documents ? std::move(*documents) : ExtensionContainer::documents()),
      notifications_(notifications),
      environment_(std::move(environment)) {
    // Members left empty take the standard ones.
    const Environment standard = Environment::standard();
    if (environment_.agentRestartTool.empty()) environment_.agentRestartTool = standard.agentRestartTool;
    if (environment_.agentName.empty()) environment_.agentName = standard.agentName;
    if (!environment_.systemVersion) environment_.systemVersion = standard.systemVersion;
    if (environment_.clock == nullptr) environment_.clock = standard.clock;
    if (environment_.scheduler == nullptr) environment_.scheduler = standard.scheduler;
}

NativeDesktopService::~NativeDesktopService() = default;

QCoro::Task<void> NativeDesktopService::prepare() {
    if (readFromDisk_) co_return;
    QCoro::Task<std::optional<std::string>> reading = readInBackground(documentPath());
    const std::optional<std::string> bytes = co_await std::move(reading);
    // Another operation read or wrote the document while this read ran: its state is newer.
    if (readFromDisk_) co_return;
    adopt(bytes);
}

void NativeDesktopService::readOnFirstUse() {
    if (!readFromDisk_) adopt(readDocument(documentPath()));
}

void NativeDesktopService::adopt(const std::optional<std::string>& bytes) {
    readFromDisk_ = true;
    if (!bytes) return;
    try {
        configuration_ = NativeDesktopConfiguration::decode(*bytes);
    } catch (const DecodeError&) {
        // An undecodable document is ignored as a whole.
    }
}

NativeDesktopConfiguration NativeDesktopService::candidate(std::map<std::string, std::string> assignments,
                                                           const AppSettings& settings, bool paused) {
    return NativeDesktopConfiguration{
        .assignments = std::move(assignments),
        .enabled = settings.nativeDesktopEnabled.value_or(true),
        .paused = paused,
        .speed = static_cast<double>(settings.speed),
        .pauseLowPower = settings.pauseLowPower,
        .pauseBattery = settings.pauseBattery,
        .pauseFullscreen = settings.pauseFullscreen,
    };
}

void NativeDesktopService::sync(const AppSettings& settings, bool paused) {
    readOnFirstUse();
    if (configuration_.assignments.empty()) return;
    const NativeDesktopConfiguration next = candidate(configuration_.assignments, settings, paused);
    if (next == configuration_) return;
    commit(next);
}

void NativeDesktopService::publish(const std::string& videoID, const std::vector<std::string>& displays,
                                   const AppSettings& settings, bool paused) {
    readOnFirstUse();
    auto assignments = configuration_.assignments;
    for (const std::string& display : displays) assignments[display] = videoID;
    commit(candidate(std::move(assignments), settings, paused));
}

void NativeDesktopService::unassign(const std::string& display) {
    readOnFirstUse();
    NativeDesktopConfiguration next = configuration_;
    next.assignments.erase(display);
    commit(next);
}

void NativeDesktopService::commit(const NativeDesktopConfiguration& configuration) {
    fs::create_directories(documents_);
    const std::string bytes = configuration.encoded();
    platform::files::writeAtomically(documentPath(), bytes);
    configuration_ = configuration;
    readFromDisk_ = true;
    notifications_.post(NativeDesktopConfiguration::notification);
}

}  // namespace vividra
