#pragma once
// Who is at the other end of a Unix socket: the process, user and group the kernel
// recorded when the socket was connected (SO_PEERCRED), the process's executable and
// its start time, so that a later look can tell whether the same process still runs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace vividra::kit {

struct PeerCredentials {
    pid_t pid = -1;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    // The peer's executable as /proc names it; empty when it could not be read (the
    // process has ended, or belongs to another user).
    std::filesystem::path executable;
    // The process's start time in clock ticks since boot (/proc/<pid>/stat, field 22);
    // nullopt when it could not be read.
    std::optional<std::uint64_t> startTime;

    // Reads the credentials of the peer of `socket`. nullopt when the socket has no peer
    // credentials (not a connected Unix socket).
    static std::optional<PeerCredentials> of(int socket);

    // Whether the process recorded here still runs as the same process (same start time).
    bool isSameProcessRunning() const;
};

// The start time of process `pid` in clock ticks since boot, nullopt when unknown.
std::optional<std::uint64_t> processStartTime(pid_t pid);

}  // namespace vividra::kit
