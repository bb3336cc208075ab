#pragma once
// The self-check's accessibility step: the off-screen audit window with the main view,
// its wait, and the screen-reader checks that read the application's accessibility tree.

#include <qcoro/qcorotask.h>

#include "Skyloom/SelfCheck/CheckList.hpp"

namespace vividra {

class AppModel;

namespace SelfCheck {

// Runs between the welcome and diagnostics checks and the native-desktop checks. This
// build has no accessibility audit yet: the step records nothing.
QCoro::Task<void> accessibilityChecks(AppModel& model, CheckList& checks);

}  // namespace SelfCheck
}  // namespace vividra
