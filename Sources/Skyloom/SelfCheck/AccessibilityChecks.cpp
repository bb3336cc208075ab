#include "Skyloom/SelfCheck/AccessibilityChecks.hpp"

namespace vividra::SelfCheck {

QCoro::Task<void> accessibilityChecks(AppModel&, CheckList&) { co_return; }

}  // namespace vividra::SelfCheck
