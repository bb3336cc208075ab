#pragma once
// Whether the peer of an agent connection may talk to the extension: it must be the very
// agent process that started the extension, running as the extension's user, from an
// executable file that only that user or root can change. Fails closed at every step.
//
// The extension records the agent that started it once, first thing in `main`
// (`recordStartingAgent()`); every later connection is checked against that record:
//
//   1. the peer's credentials are readable (a connected Unix socket reports them), and
//      it runs as the extension's user
//   2. the peer's executable and start time can be read
//   3. a starting agent was recorded
//   4. the peer runs a file owned by the user or root and writable by neither its group
//      nor others
//   5. the peer is the recorded agent: the same process (id and start time) running
//      the same executable (path and file)
//   6. the peer's start time is unchanged after the checks (its id was not reused)
//
// Each refusal writes its step's line to the extension log (see `isAcceptable`).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>

#include "WallpaperExtensionKit/Transport/Connection.hpp"
#include "WallpaperExtensionKit/Transport/PeerCredentials.hpp"

namespace vividra::extension {

class ExtensionLog;

namespace callerValidation {

// One running process as the checks see it.
struct ProcessIdentity {
    pid_t pid = -1;
    // Clock ticks since boot (/proc/<pid>/stat, field 22).
    std::uint64_t startTime = 0;
    // The executable as /proc/<pid>/exe names it.
    std::filesystem::path executable;
    // The file the process runs (from /proc/<pid>/exe, so also a file since replaced).
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const ProcessIdentity&) const = default;
};

// What a peer is checked against: the agent that started the extension (none when it
// could not be read) and the extension's own user.
struct CallerRequirement {
    std::optional<ProcessIdentity> agent;
    uid_t user = static_cast<uid_t>(-1);
};

// The status numbers of the refusal lines.
enum class Status : int {
    processGone = 1,           // the peer's process ended, or its id now names another process
    executableUnreadable = 2,  // the peer's executable could not be read
    otherUser = 3,             // the peer runs as another user
    fileUnreadable = 4,        // the peer's executable file could not be examined
    untrustedOwner = 5,        // the file is owned by neither the user nor root
    writableByOthers = 6,      // the file is writable by its group or by others
};

// The log lines of the refusals.
inline constexpr std::string_view credentialsUnreadableLine =
    "  [Caller] auditToken SPI unavailable — rejecting (fail-closed)";
// "  [Caller] Could not derive peer SecCode (status N) — rejecting (fail-closed)"
// "  [Caller] Could not build anchor-apple requirement — rejecting (fail-closed)"
// "  [Caller] REJECTED non-Apple caller (status N)"
// "  [Caller] REJECTED caller that is not the agent that started the extension (pid N)"

// The identity of the running process `pid`; none when any part cannot be read or the
// process changed while it was read.
std::optional<ProcessIdentity> identityOf(pid_t pid);

// Records the parent process (the agent that started the extension) and the user the
// extension runs as. Called once, first thing in `main`; later calls change nothing.
// Returns the recorded requirement.
const CallerRequirement& recordStartingAgent();
// What `recordStartingAgent()` recorded: no agent (and the user) when it was never called
// or the parent could not be read.
CallerRequirement recordedRequirement();

// Whether the connection's peer is the agent that started the extension, checked against
// the recorded requirement; refusals go to the shared extension log.
bool isAcceptable(const kit::Connection& connection);
// The same against `requirement`, logging to `log`.
bool isAcceptable(const kit::Connection& connection, const CallerRequirement& requirement, ExtensionLog& log);
// The same for credentials read before (none: unreadable).
bool isAcceptable(const std::optional<kit::PeerCredentials>& peer, const CallerRequirement& requirement,
                  ExtensionLog& log);

}  // namespace callerValidation
}  // namespace vividra::extension
