#pragma once
// Combining field hashes into one hash of a record.

#include <cstddef>
#include <functional>

namespace vividra::hashing {

template <typename T>
void combine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// 0.0 and -0.0 compare equal, so they must hash alike.
inline void combine(std::size_t& seed, double value) {
    combine<double>(seed, value == 0.0 ? 0.0 : value);
}

// A sequence: its length, then every element in order.
template <typename Sequence>
void combineEach(std::size_t& seed, const Sequence& items) {
    combine(seed, items.size());
    for (const auto& item : items) combine(seed, item);
}

}  // namespace vividra::hashing
