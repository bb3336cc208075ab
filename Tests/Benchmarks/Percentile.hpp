#pragma once
// The percentile of a benchmark's own samples (frame intervals, update times), by the
// rounded index into the sorted samples; 0 for none.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vividra::bench {

inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace vividra::bench
