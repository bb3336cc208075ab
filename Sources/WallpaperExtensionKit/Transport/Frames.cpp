/*
 * Turns byte spans into length-prefixed frames on a Unix stream socket, and reads them back; open
 * files travel as SCM_RIGHTS control data. Sending starts with prepare, which checks the limits
 * and builds the 4-byte header plus payload. sendAvailable then writes without waiting and keeps
 * its progress in PendingFrame::written, so a caller can resume it later; send alternates it with
 * poll. Receiving reads the header, then the payload, through readExactly, which gathers the
 * descriptors that come with any chunk into the frame being built. Each socket errno passes
 * through failure to become a TransportError.
 */
#include "WallpaperExtensionKit/Transport/Frames.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace vividra::kit::frames {

namespace {

// Broken pipe, reset and not-connected mean the peer is gone and become connectionEnded, so
// callers can tell a closed peer from other failures. Every other errno is reported as io, with
// the strerror text.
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
    // Loops because recvmsg on a stream can return fewer bytes than asked. Each pass asks for the
    // rest and hands over the control buffer again, since descriptors may ride on any chunk.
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
            // A reset before the first byte of a frame that may be absent counts as the clean end,
            // just like a zero-byte read at that point.
            if (errno == ECONNRESET && done == 0 && endAllowed) return false;
            failure(errno, "receive");
        }
        // MSG_CTRUNC means more control data arrived than fit. The descriptors that did fit are
        // still adopted below before the error is thrown, so none is left open without an owner.
        bool truncated = (message.msg_flags & MSG_CTRUNC) != 0;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            // Number of int slots in this header: cmsg_len less the bare header length. For
            // example, CMSG_LEN(12) - CMSG_LEN(0) = 12 bytes, which is 3 descriptors.
            const std::size_t received = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < received; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
                descriptors.push_back(Descriptor::adopt(fd));  // owned at once, closed on any failure below
            }
        }
        // The count covers the whole frame, including descriptors from earlier chunks and, in
        // receive, those from the header read.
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

PendingFrame prepare(std::span<const std::uint8_t> bytes, std::span<const int> descriptors,
                     const FrameLimits& limits) {
    if (bytes.size() > limits.maximumBytes) {
        throw TransportError(TransportError::Reason::limitExceeded,
                             "frame of " + std::to_string(bytes.size()) + " bytes is above the limit");
    }
    if (descriptors.size() > limits.maximumDescriptors) {
        throw TransportError(TransportError::Reason::limitExceeded, "too many descriptors for one frame");
    }
    PendingFrame frame;
    frame.bytes.reserve(4 + bytes.size());
    // Little-endian: byte i holds bits 8i to 8i+7, so 300 bytes gives 2C 01 00 00.
    for (std::size_t i = 0; i < 4; ++i) frame.bytes.push_back(static_cast<std::uint8_t>(bytes.size() >> (8 * i)));
    frame.bytes.insert(frame.bytes.end(), bytes.begin(), bytes.end());
    frame.descriptors.assign(descriptors.begin(), descriptors.end());
    return frame;
}

bool sendAvailable(int socket, PendingFrame& frame) {
    std::vector<std::uint8_t> control;
    while (!frame.done()) {
        iovec vector{frame.bytes.data() + frame.written, frame.bytes.size() - frame.written};
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        // The descriptors go with the first byte, and only with it.
        if (frame.written == 0 && !frame.descriptors.empty()) {
            // The buffer holds all descriptors in one SCM_RIGHTS header. It is rebuilt on every
            // pass while written is still 0, so a first attempt that ends in EAGAIN sends them
            // again with the retry.
            control.assign(CMSG_SPACE(sizeof(int) * frame.descriptors.size()), 0);
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            cmsghdr* first = CMSG_FIRSTHDR(&message);
            first->cmsg_level = SOL_SOCKET;
            first->cmsg_type = SCM_RIGHTS;
            first->cmsg_len = CMSG_LEN(sizeof(int) * frame.descriptors.size());
            std::memcpy(CMSG_DATA(first), frame.descriptors.data(), sizeof(int) * frame.descriptors.size());
        }
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE, and failure
        // maps that to connectionEnded. MSG_DONTWAIT returns EAGAIN on a full buffer instead of
        // blocking, even on a blocking socket.
        const ssize_t count = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0) {
            if (errno == EINTR) continue;
            // Returns false with frame.written at what has gone, so a later call continues from
            // there.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
            failure(errno, "send");
        }
        frame.written += static_cast<std::size_t>(count);
    }
    return true;
}

void send(int socket, std::span<const std::uint8_t> bytes, std::span<const int> descriptors, const FrameLimits& limits) {
    PendingFrame frame = prepare(bytes, descriptors, limits);
    // Waits until the socket is writable, then tries again. A timeout of -1 waits without limit,
    // and an interrupted poll simply loops.
    while (!sendAvailable(socket, frame)) {
        pollfd writable{socket, POLLOUT, 0};
        if (::poll(&writable, 1, -1) < 0 && errno != EINTR) failure(errno, "send");
    }
}

std::optional<Frame> receive(int socket, const FrameLimits& limits) {
    Frame frame;
    std::array<std::uint8_t, 4> header{};
    // Descriptors that arrive with the header bytes join the frame, because the sender attaches
    // them to the first byte, which is part of the header.
    if (!readExactly(socket, header.data(), header.size(), frame.descriptors, limits, true)) return std::nullopt;
    std::size_t length = 0;
    // Reverses prepare's encoding: 2C 01 00 00 gives 0x2C | 0x01 << 8 = 300.
    for (std::size_t i = 0; i < header.size(); ++i) length |= static_cast<std::size_t>(header[i]) << (8 * i);
    if (length > limits.maximumBytes) {
        throw TransportError(TransportError::Reason::limitExceeded,
                             "frame of " + std::to_string(length) + " bytes is above the limit");
    }
    // The room grows with what has arrived (doubling from 64 KiB), so a length alone never
    // makes the receiver reserve more than twice what the peer actually sent.
    constexpr std::size_t firstStep = std::size_t{64} << 10;
    while (frame.bytes.size() < length) {
        const std::size_t done = frame.bytes.size();
        // For a length of 200000, the room grows to 65536, then 131072 (done doubled), then is
        // capped at 200000. Each step is filled before the next one grows it.
        const std::size_t next = std::min(length, done + std::max(firstStep, done));
        frame.bytes.resize(next);
        // endAllowed is false here, so the end of the stream after the header is a cut frame; that
        // is also why the result, which can only be true, is not checked.
        readExactly(socket, frame.bytes.data() + done, next - done, frame.descriptors, limits, false);
    }
    return frame;
}

}  // namespace vividra::kit::frames
