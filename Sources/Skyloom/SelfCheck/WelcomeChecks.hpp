#pragma once
// The self-check's welcome and diagnostics checks: the welcome sheet stays hidden while
// the application drives itself and never comes back once finished; diagnostics ship off,
// count nothing before consent and only the listed events after it, carry nothing
// personal, hold the application's real crash signatures and are wiped on withdrawal.

#include <string>
#include <vector>

#include "Skyloom/SelfCheck/CheckList.hpp"

namespace vividra {

class AppModel;

namespace SelfCheck {

// The texts the report must not hold: the account name, the first wallpaper's key ("0"
// for an empty catalogue), key, title and slug of each of the first 60 wallpapers, then
// the favourites in the set's order.
std::vector<std::string> forbiddenTexts(const AppModel& model, const std::string& userName);

// Records the eight checks in order, without waiting between them. Leaves the welcome seen
// and diagnostics declined and cleared.
void welcomeAndDiagnosticsChecks(AppModel& model, CheckList& checks, const std::string& userName);

}  // namespace SelfCheck
}  // namespace vividra
