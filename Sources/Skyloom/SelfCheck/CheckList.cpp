/*
 * Implements the check list's writes and the pass predicates. record builds a three-key entry and
 * routes it through append, which drops every entry once the stop is requested. closeInterrupted
 * pushes its failure record directly, so that record gets past the filter.
 */
#include "Skyloom/SelfCheck/CheckList.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "Skyloom/CheckReports/InterruptedRun.hpp"

namespace vividra::SelfCheck {

void CheckList::record(std::string_view name, bool pass, std::string_view detail) {
    append(Json{{"name", std::string(name)}, {"pass", pass}, {"detail", std::string(detail)}});
}

void CheckList::append(Json entry) {
    if (!stop.stop_requested()) entries.push_back(std::move(entry));
}

void CheckList::closeInterrupted() {
    if (!stop.stop_requested()) return;
    entries.push_back(Json{{"name", checkReports::interruptedName},
                           {"pass", false},
                           {"detail", checkReports::interruptedDetail}});
}

namespace {

// A non-object, a missing "pass" or a non-Boolean "pass" yields nullopt, which compares unequal to
// both true and false, so such an entry is neither passed nor failed.
std::optional<bool> passOf(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto found = entry.find("pass");
    if (found == entry.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

}  // namespace

bool passed(const Json& entry) { return passOf(entry) == true; }
bool failed(const Json& entry) { return passOf(entry) == false; }

bool allPassed(const CheckList& checks) { return std::ranges::all_of(checks.entries, passed); }

}  // namespace vividra::SelfCheck
