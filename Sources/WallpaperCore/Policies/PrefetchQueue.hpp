#pragma once
// A bounded first-in-first-out queue of addresses to fetch ahead of need, with a
// bounded memory of the addresses already handed out: one handed out is not queued
// again until that memory is reset.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vividra {

class PrefetchQueue {
public:
    static constexpr std::int64_t defaultCapacity = 256;
    static constexpr std::int64_t defaultMemory = 4096;

    // Values below 1 are raised to 1.
    PrefetchQueue(std::int64_t capacity, std::int64_t memory);

    // Appends the addresses not warmed and not already pending, then drops the
    // newest ones beyond the capacity.
    void enqueue(const std::vector<std::string>& urls);
    // The oldest pending address, now remembered as warmed; nullopt when none.
    std::optional<std::string> next();
    // Empties the pending list; warmed addresses stay remembered.
    void clear() { pending_.clear(); }

    std::size_t count() const { return pending_.size(); }
    bool isEmpty() const { return pending_.empty(); }
    std::size_t warmedCount() const { return warmed_.size(); }

    const std::vector<std::string>& pending() const { return pending_; }
    const std::unordered_set<std::string>& warmed() const { return warmed_; }
    std::int64_t capacity() const { return capacity_; }
    std::int64_t memory() const { return memory_; }

    bool operator==(const PrefetchQueue&) const = default;

private:
    std::vector<std::string> pending_;
    std::unordered_set<std::string> warmed_;
    std::int64_t capacity_;
    std::int64_t memory_;
};

}  // namespace vividra
