/*
 * `enqueue` skips addresses that are already warmed or pending, then truncates to the capacity.
 * `next` pops the front and records it as warmed. When the warmed set reaches `memory_`, it is
 * emptied completely. With memory 2, after a and b are handed out, handing out c leaves only {c},
 * so a can be queued again.
 */
#include "WallpaperCore/Policies/PrefetchQueue.hpp"

#include <algorithm>
#include <utility>

namespace vividra {

PrefetchQueue::PrefetchQueue(std::int64_t capacity, std::int64_t memory)
    : capacity_(std::max<std::int64_t>(capacity, 1)), memory_(std::max<std::int64_t>(memory, 1)) {}

void PrefetchQueue::enqueue(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        if (warmed_.contains(url)) continue;
        if (std::find(pending_.begin(), pending_.end(), url) != pending_.end()) continue;
        pending_.push_back(url);
    }
    if (std::cmp_greater(pending_.size(), capacity_)) pending_.resize(static_cast<std::size_t>(capacity_));
}

std::optional<std::string> PrefetchQueue::next() {
    if (pending_.empty()) return std::nullopt;
    std::string url = std::move(pending_.front());
    pending_.erase(pending_.begin());
    if (std::cmp_greater_equal(warmed_.size(), memory_)) warmed_.clear();
    warmed_.insert(url);
    return url;
}

}  // namespace vividra
