// The caller check of agent connections and the record of the agent that started the
// extension.
#include "SkyloomExtension/Host/CallerValidation.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SkyloomExtension/Logging/ExtensionLog.hpp"

namespace vividra::extension::callerValidation {

namespace {

std::filesystem::path executableLink(pid_t pid) { return "/proc/" + std::to_string(pid) + "/exe"; }

// The file process `pid` runs (the link followed, so also one replaced since it started).
std::optional<struct stat> executableFile(pid_t pid) {
    struct stat file {};
    if (::stat(executableLink(pid).c_str(), &file) != 0) return std::nullopt;
    return file;
}

struct Record {
    std::once_flag once;
    std::atomic<bool> done{false};
    CallerRequirement requirement;  // written once, before `done`
};

Record& record() {
    static auto* record = new Record;  // kept for the process
    return *record;
}

bool refuse(ExtensionLog& log, std::string_view line) {
    log.write(line);
    return false;
}

bool refuseUnderivable(ExtensionLog& log, Status status) {
    return refuse(log, fmt::format("  [Caller] Could not derive peer SecCode (status {}) — rejecting (fail-closed)",
                                   static_cast<int>(status)));
}

bool refuseUntrusted(ExtensionLog& log, Status status) {
    return refuse(log, fmt::format("  [Caller] REJECTED non-Apple caller (status {})", static_cast<int>(status)));
}

}  // namespace

std::optional<ProcessIdentity> identityOf(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::optional<std::uint64_t> started = kit::processStartTime(pid);
    if (!started) return std::nullopt;
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink(executableLink(pid), error);
    if (error) return std::nullopt;
    const std::optional<struct stat> file = executableFile(pid);
    // Read twice: an id reused between the reads shows as another start time.
    if (!file || kit::processStartTime(pid) != started) return std::nullopt;
    return ProcessIdentity{pid, *started, std::move(executable), file->st_dev, file->st_ino};
}

const CallerRequirement& recordStartingAgent() {
    Record& stored = record();
    std::call_once(stored.once, [&stored] {
        const pid_t parent = ::getppid();
        std::optional<ProcessIdentity> agent = identityOf(parent);
        // A parent that ended while it was read leaves the extension to another process.
        if (::getppid() != parent) agent.reset();
        stored.requirement = CallerRequirement{std::move(agent), ::geteuid()};
        stored.done.store(true, std::memory_order_release);
    });
    return stored.requirement;
}

CallerRequirement recordedRequirement() {
    const Record& stored = record();
    if (!stored.done.load(std::memory_order_acquire)) return CallerRequirement{std::nullopt, ::geteuid()};
    return stored.requirement;
}

bool isAcceptable(const kit::Connection& connection) {
    return isAcceptable(connection, recordedRequirement(), ExtensionLog::shared());
}

bool isAcceptable(const kit::Connection& connection, const CallerRequirement& requirement, ExtensionLog& log) {
    return isAcceptable(connection.peerCredentials(), requirement, log);
}

bool isAcceptable(const std::optional<kit::PeerCredentials>& peer, const CallerRequirement& requirement,
                  ExtensionLog& log) {
    // 1. Who connected, as the kernel recorded it.
    if (!peer || peer->pid <= 0) return refuse(log, credentialsUnreadableLine);

    // The peer's user first: another user's executable is not even readable.
    if (peer->uid != requirement.user) return refuseUntrusted(log, Status::otherUser);

    // 2. The peer's executable and start time.
    if (!peer->startTime || !peer->isSameProcessRunning()) return refuseUnderivable(log, Status::processGone);
    if (peer->executable.empty()) return refuseUnderivable(log, Status::executableUnreadable);

    // 3. What the peer must be.
    if (!requirement.agent) {
        return refuse(log, "  [Caller] Could not build anchor-apple requirement — rejecting (fail-closed)");
    }
    const ProcessIdentity& agent = *requirement.agent;

    // 4. Who can change the file the peer runs.
    const std::optional<struct stat> file = executableFile(peer->pid);
    if (!file) {
        if (!peer->isSameProcessRunning()) return refuseUnderivable(log, Status::processGone);
        return refuseUntrusted(log, Status::fileUnreadable);
    }
    if (file->st_uid != requirement.user && file->st_uid != 0) return refuseUntrusted(log, Status::untrustedOwner);
    if ((file->st_mode & (S_IWGRP | S_IWOTH)) != 0) return refuseUntrusted(log, Status::writableByOthers);

    // 5. The very process that started the extension, still running the same file.
    if (peer->pid != agent.pid || *peer->startTime != agent.startTime || peer->executable != agent.executable ||
        file->st_dev != agent.device || file->st_ino != agent.inode) {
        return refuse(log, fmt::format("  [Caller] REJECTED caller that is not the agent that started the extension "
                                       "(pid {})",
                                       peer->pid));
    }

    // 6. Everything read above described the same process: its id was not reused meanwhile.
    if (!peer->isSameProcessRunning()) return refuseUnderivable(log, Status::processGone);
    return true;
}

}  // namespace vividra::extension::callerValidation
