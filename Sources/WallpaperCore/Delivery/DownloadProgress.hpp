#pragma once
// How far one download has come: bytes received so far against the bytes expected.

#include <algorithm>
#include <cstdint>

namespace vividra {

struct DownloadProgress {
    std::int64_t received = 0;  // bytes received so far
    std::int64_t expected = 0;  // total bytes expected; 0 or negative when unknown

    // received / expected, capped at 1.0 (not clamped below); 0.0 when `expected` is below 1.
    double fraction() const {
        if (expected < 1) return 0.0;
        return std::min(1.0, static_cast<double>(received) / static_cast<double>(expected));
    }

    bool operator==(const DownloadProgress&) const = default;
};

}  // namespace vividra
