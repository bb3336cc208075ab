#pragma once
// The self-check's two screen-reader checks: the audit window shows Home, Explore and
// Library one after the other, the audit reads each page, and the records say whether
// assistive technology reads the application and whether every control is named.

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "Skyloom/Model/ModelTypes.hpp"
#include "Skyloom/SelfCheck/AccessibilityAudit.hpp"
#include "Skyloom/SelfCheck/CheckList.hpp"

namespace vividra {
class AppModel;
namespace platform {
class Scheduler;
}
}  // namespace vividra

namespace vividra::SelfCheck {

// The step of the run between the welcome and diagnostics checks and the native-desktop
// checks: the audit window's pages, then the two records into `checks`.
QCoro::Task<void> accessibilityChecks(AppModel& model, CheckList& checks, std::stop_token stop = {});

namespace accessibility {

// Appends one check record (name, pass, detail) to the run's list.
using Record = std::function<void(const std::string& name, bool pass, const std::string& detail)>;

inline constexpr std::array pages{Page::home, Page::explore, Page::library};
// The wait after a page is shown, then the retries of an audit that found nothing.
inline constexpr std::chrono::milliseconds pageWait{1500};
inline constexpr std::chrono::milliseconds retryWait{300};
inline constexpr int retries = 12;
// The fewest operable elements across the pages of an application a screen reader reads.
inline constexpr std::size_t fewestElements = 20;

// Records "voiceover-can-read-this-app" (the client works and at least 20 elements were
// collected; the detail counts them) and "voiceover-every-control-is-named" (no element
// has an empty label; else the distinct roles of the unnamed ones, sorted).
void recordChecks(const std::vector<AccessibilityAudit::Element>& collected, bool clientWorks,
                  const Record& record);

// How the pages are shown and read.
struct PageAudit {
    // Makes the page's host and shows it.
    std::function<void(Page)> show;
    // The operable elements of the tree as it is now.
    std::function<std::vector<AccessibilityAudit::Element>()> audit;
};

// For each page in order: show it, wait 1.5 s, audit it, and while the result is empty
// audit again up to 12 times 0.3 s apart; the page's last result joins the collected
// elements. A stop ends each wait at once; every page is still shown and audited.
QCoro::Task<std::vector<AccessibilityAudit::Element>> auditPages(platform::Scheduler& scheduler,
                                                                 std::stop_token token, PageAudit pageAudit);

// The step itself: the off-screen audit window, the pages, the client's answer once the
// window is closed, the two records, then the window goes. Waits on the model's scheduler.
// Stopped by `token` before the records: the window goes, the client is not asked and
// nothing is recorded.
QCoro::Task<void> run(AppModel& model, Record record, std::stop_token token = {});

}  // namespace accessibility
}  // namespace vividra::SelfCheck
