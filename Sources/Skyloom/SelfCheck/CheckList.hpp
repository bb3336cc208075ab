#pragma once
// The self-check's run list: its check entries in recording order, appended to only, and
// the two predicates that split it into passed and failed entries.

#include <stop_token>
#include <string_view>
#include <vector>

#include "WallpaperCore/Support/Json.hpp"

namespace vividra::SelfCheck {

struct CheckList {
    // JSON objects: {"name", "pass", "detail"} from `record`, or an entry of its own with
    // more keys (the playback sample); each carries a Boolean "pass".
    std::vector<Json> entries;
    // The run's stop: once it is requested, what the run records is dropped (a check it
    // cut short found nothing).
    std::stop_token stop;

    // Appends {"name": name, "pass": pass, "detail": detail}.
    void record(std::string_view name, bool pass, std::string_view detail);
    // Appends an entry as it is.
    void append(Json entry);
    // After a stopped run: appends the failed record "run-interrupted". Nothing otherwise.
    void closeInterrupted();
};

// "pass" is the Boolean true.
bool passed(const Json& entry);
// "pass" is the Boolean false.
bool failed(const Json& entry);
// Every entry passed (an empty list too); an entry without a Boolean "pass" did not.
bool allPassed(const CheckList& checks);

}  // namespace vividra::SelfCheck
