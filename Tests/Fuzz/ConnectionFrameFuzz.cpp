// libFuzzer target: the stand-in wallpaper framework's frames and messages as a
// connection receives them. The input is what a peer writes on the socket (lengths,
// frames, messages, calls, replies); the connection must end or stay up without a crash,
// a leak or a hang, answer what it delivers, and let go of everything once closed.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <future>

#include "WallpaperExtensionKit/Protocol/Protocols.hpp"
#include "WallpaperExtensionKit/Transport/Connection.hpp"

using namespace vividra;
using namespace vividra::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    platform::FileDescriptor peer(ends[1]);
    ConnectionOptions options{{std::string(extensionProtocolName)}, "extension", {}, {}};
    options.valueLimits.maximumValues = 1u << 14;
    auto connection = Connection::open(platform::FileDescriptor(ends[0]), std::move(options));
    std::promise<void> ended;
    connection->setInvalidationHandler([&ended] { ended.set_value(); });
    connection->setExportedObject([](IncomingCall call, Reply reply) { reply.send(std::move(call.arguments)); },
                                  allowedClassSet([](std::string_view) { return true; }));
    connection->resume();
    // A call of this side's own, so replies in the input may find it waiting.
    connection->call("invalidateSnapshotsWithReply:", {}, [](CallResult) {});

    // The input fits in the socket's buffer (inputs are at most 64 KiB); then the peer is done.
    for (std::size_t written = 0; written < size;) {
        const ssize_t count = ::send(peer.get(), data + written, size - written, MSG_NOSIGNAL);
        if (count <= 0) break;  // the connection ended on what came so far
        written += static_cast<std::size_t>(count);
    }
    ::shutdown(peer.get(), SHUT_WR);
    ended.get_future().wait();
    connection->invalidateAndWait();
    return 0;
}
