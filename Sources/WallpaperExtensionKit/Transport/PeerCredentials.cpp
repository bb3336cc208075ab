#include "WallpaperExtensionKit/Transport/PeerCredentials.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <sys/socket.h>

namespace vividra::kit {

std::optional<std::uint64_t> processStartTime(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    // The command name (field 2) is in parentheses and may hold blanks and parentheses:
    // the fields after it start behind the last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    // Field 3 (state) is the first after the name; the start time is field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(rest >> field)) return std::nullopt;
    }
    try {
        return std::stoull(field);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PeerCredentials> PeerCredentials::of(int socket) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0) {
        return std::nullopt;
    }
    PeerCredentials peer;
    peer.pid = credentials.pid;
    peer.uid = credentials.uid;
    peer.gid = credentials.gid;
    peer.startTime = processStartTime(credentials.pid);
    std::error_code error;
    peer.executable = std::filesystem::read_symlink("/proc/" + std::to_string(credentials.pid) + "/exe", error);
    if (error) peer.executable.clear();
    // The process may have ended and its number been reused between the two reads:
    // then the executable belongs to another process and is not reported.
    if (processStartTime(credentials.pid) != peer.startTime) {
        peer.executable.clear();
        peer.startTime.reset();
    }
    return peer;
}

bool PeerCredentials::isSameProcessRunning() const {
    return pid > 0 && startTime && processStartTime(pid) == startTime;
}

}  // namespace vividra::kit
