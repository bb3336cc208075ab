// A process that connects to the Unix socket its argument names and stays until the other
// end closes the connection: the caller check's tests run it (and copies of it) as peers.
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2 || std::strlen(argv[1]) >= sizeof(sockaddr_un::sun_path)) return 2;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, argv[1]);
    if (socket < 0 || ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return 1;
    char buffer[4096];
    while (::read(socket, buffer, sizeof(buffer)) > 0) {
    }
    return 0;
}
