// Finding an X display number that nothing serves.
#include "Support/UnusedDisplay.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vividra::test {

namespace {

// Whether a local socket of that path (a file, or the abstract one X servers also bind)
// is listed among the machine's Unix sockets.
bool unixSocketListed(const std::string& path) {
    std::ifstream sockets("/proc/net/unix");
    std::string line;
    while (std::getline(sockets, line)) {
        if (line.ends_with(" " + path) || line.ends_with(" @" + path)) return true;
    }
    return false;
}

bool loopbackPortFree(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) return false;
    const bool bound = bindToLoopback(probe, port);
    ::close(probe);
    return bound;
}

}  // namespace

bool bindToLoopback(int socket, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int unusedDisplayNumber() {
    for (int number = firstUnusedDisplay; number <= lastUnusedDisplay; ++number) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (std::filesystem::exists(path) || std::filesystem::exists(lock) || unixSocketListed(path)) continue;
        if (!loopbackPortFree(displayPortBase + number)) continue;
        return number;
    }
    throw std::runtime_error("every X display number from " + std::to_string(firstUnusedDisplay) + " to " +
                             std::to_string(lastUnusedDisplay) + " is in use");
}

}  // namespace vividra::test
