#pragma once
// Frames on a Unix stream socket: a 4-byte little-endian length, then that many bytes;
// open files travel beside a frame's bytes as SCM_RIGHTS and belong to that frame.
//
// Reading is bounded: a length above the limit, more descriptors than the limit and a
// frame cut short by the end of the stream are transport errors; the end of the stream
// between two frames is the clean end of the connection.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "WallpaperExtensionKit/Transport/TransportError.hpp"
#include "WallpaperExtensionKit/Values/Value.hpp"

namespace vividra::kit {

struct FrameLimits {
    std::size_t maximumBytes = (16u << 20) + 4096;  // a value at its limit plus the message around it
    std::size_t maximumDescriptors = 16;
};

struct Frame {
    std::vector<std::uint8_t> bytes;
    std::vector<Descriptor> descriptors;  // owned: closed when the frame goes away
};

namespace frames {

// One frame on its way out: the 4-byte length and the bytes, the descriptors that go with
// the first byte, and how much has been written so far.
struct PendingFrame {
    std::vector<std::uint8_t> bytes;
    std::vector<int> descriptors;  // not owned: the caller keeps them open until written
    std::size_t written = 0;

    bool done() const { return written == bytes.size(); }
};

// A frame of `bytes` with `descriptors`, ready to be written. Throws TransportError
// (limitExceeded) beyond `limits`.
PendingFrame prepare(std::span<const std::uint8_t> bytes, std::span<const int> descriptors,
                     const FrameLimits& limits = {});

// Writes as much of `frame` as the socket takes now, never waiting; true once all of it
// has gone. Throws TransportError as `send` does.
bool sendAvailable(int socket, PendingFrame& frame);

// Writes one frame (blocking until it is all written) with `descriptors` attached to its
// first byte. Throws TransportError: connectionEnded when the peer has gone (no SIGPIPE),
// limitExceeded beyond `limits`, io for any other socket error.
void send(int socket, std::span<const std::uint8_t> bytes, std::span<const int> descriptors,
          const FrameLimits& limits = {});

// Reads the next frame (blocking). nullopt when the stream ended cleanly between frames.
// Throws TransportError: limitExceeded for a length or descriptor count beyond `limits`
// (descriptors beyond the limit are closed, never kept), malformed for a frame cut
// short, io for a socket error. Received descriptors are close-on-exec.
std::optional<Frame> receive(int socket, const FrameLimits& limits = {});

}  // namespace frames

}  // namespace vividra::kit
