#include "WallpaperExtensionKit/Transport/Frames.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/uio.h>

namespace vividra::kit::frames {

namespace {

[[noreturn]] void failure(int error, const char* what) {
    if (error == EPIPE || error == ECONNRESET || error == ENOTCONN) {
        throw TransportError(TransportError::Reason::connectionEnded, std::string(what) + ": the connection ended");
    }
    throw TransportError(TransportError::Reason::io, std::string(what) + ": " + std::strerror(error));
}

// Reads exactly `size` bytes into `buffer`, adding any descriptors that arrive with them.
// Returns false when the stream ended before the first byte (only allowed when
// `endAllowed`); an end after that is a cut frame.
bool readExactly(int socket, std::uint8_t* buffer, std::size_t size, std::vector<Descriptor>& descriptors,
                 const FrameLimits& limits, bool endAllowed) {
    std::size_t done = 0;
    // Room for one more descriptor than allowed, so that "too many" is seen, not cut.
    std::vector<std::uint8_t> control(CMSG_SPACE(sizeof(int) * (limits.maximumDescriptors + 1)));
    while (done < size) {
        iovec vector{buffer + done, size - done};
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        const ssize_t count = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno == ECONNRESET && done == 0 && endAllowed) return false;
            failure(errno, "receive");
        }
        bool truncated = (message.msg_flags & MSG_CTRUNC) != 0;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            const std::size_t received = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < received; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
                descriptors.push_back(Descriptor::adopt(fd));  // owned at once, closed on any failure below
            }
        }
        if (truncated || descriptors.size() > limits.maximumDescriptors) {
            throw TransportError(TransportError::Reason::limitExceeded,
                                 "frame with more than " + std::to_string(limits.maximumDescriptors) + " descriptors");
        }
        if (count == 0) {
            if (done == 0 && endAllowed) return false;
            throw TransportError(TransportError::Reason::malformed, "frame cut short by the end of the connection");
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

void send(int socket, std::span<const std::uint8_t> bytes, std::span<const int> descriptors, const FrameLimits& limits) {
    if (bytes.size() > limits.maximumBytes) {
        throw TransportError(TransportError::Reason::limitExceeded,
                             "frame of " + std::to_string(bytes.size()) + " bytes is above the limit");
    }
    if (descriptors.size() > limits.maximumDescriptors) {
        throw TransportError(TransportError::Reason::limitExceeded, "too many descriptors for one frame");
    }
    std::array<std::uint8_t, 4> header{};
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<std::uint8_t>(bytes.size() >> (8 * i));

    std::vector<std::uint8_t> control;
    if (!descriptors.empty()) {
        control.resize(CMSG_SPACE(sizeof(int) * descriptors.size()));
    }
    std::size_t sent = 0;
    const std::size_t total = header.size() + bytes.size();
    bool descriptorsSent = descriptors.empty();
    while (sent < total) {
        std::array<iovec, 2> vectors{};
        std::size_t used = 0;
        if (sent < header.size()) {
            vectors[used++] = iovec{header.data() + sent, header.size() - sent};
            if (!bytes.empty()) vectors[used++] = iovec{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
        } else {
            const std::size_t offset = sent - header.size();
            vectors[used++] = iovec{const_cast<std::uint8_t*>(bytes.data()) + offset, bytes.size() - offset};
        }
        msghdr message{};
        message.msg_iov = vectors.data();
        message.msg_iovlen = used;
        if (!descriptorsSent) {
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            cmsghdr* first = CMSG_FIRSTHDR(&message);
            first->cmsg_level = SOL_SOCKET;
            first->cmsg_type = SCM_RIGHTS;
            first->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
            std::memcpy(CMSG_DATA(first), descriptors.data(), sizeof(int) * descriptors.size());
        }
        const ssize_t count = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) continue;
            failure(errno, "send");
        }
        descriptorsSent = true;
        sent += static_cast<std::size_t>(count);
    }
}

std::optional<Frame> receive(int socket, const FrameLimits& limits) {
    Frame frame;
    std::array<std::uint8_t, 4> header{};
    if (!readExactly(socket, header.data(), header.size(), frame.descriptors, limits, true)) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = 0; i < header.size(); ++i) length |= static_cast<std::size_t>(header[i]) << (8 * i);
    if (length > limits.maximumBytes) {
        throw TransportError(TransportError::Reason::limitExceeded,
                             "frame of " + std::to_string(length) + " bytes is above the limit");
    }
    frame.bytes.resize(length);
    if (length > 0) readExactly(socket, frame.bytes.data(), length, frame.descriptors, limits, false);
    return frame;
}

}  // namespace vividra::kit::frames
