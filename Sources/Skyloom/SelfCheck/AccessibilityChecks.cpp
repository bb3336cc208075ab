// The screen-reader checks of the self-check.
#include "Skyloom/SelfCheck/AccessibilityChecks.hpp"

#include <iterator>
#include <memory>
#include <set>
#include <utility>

#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/SelfCheck/AuditWindow.hpp"

namespace vividra::SelfCheck {

namespace accessibility {

namespace {

using AccessibilityAudit::Element;

}  // namespace

void recordChecks(const std::vector<Element>& collected, bool clientWorks, const Record& record) {
    // Both conditions must hold. For example, 25 elements fail if the client does not work, and 19
    // elements fail even if it does.
    record("voiceover-can-read-this-app", clientWorks && collected.size() >= fewestElements,
           std::to_string(collected.size()) + " operable element(s) across Home, Explore and Library");
    const std::vector<Element> unnamed = AccessibilityAudit::unlabelled(collected);
    if (unnamed.empty()) {
        record("voiceover-every-control-is-named", true, "every operable element has a label");
        return;
    }
    // Distinct roles, ascending by character code.
    const auto roles = AccessibilityAudit::roles(unnamed);
    // The set drops duplicate roles. Unnamed AXSlider, AXButton, AXSlider gives the detail
    // "unnamed: AXButton, AXSlider".
    const std::set<std::string> distinct(roles.begin(), roles.end());
    std::string detail = "unnamed: ";
    bool first = true;
    for (const std::string& role : distinct) {
        if (!first) detail += ", ";
        detail += role;
        first = false;
    }
    record("voiceover-every-control-is-named", false, detail);
}

QCoro::Task<std::vector<Element>> auditPages(platform::Scheduler& scheduler, std::stop_token token,
                                             PageAudit pageAudit) {
    std::vector<Element> collected;
    for (const Page page : pages) {
        pageAudit.show(page);
        co_await tasks::pause(scheduler, pageWait, token);
        std::vector<Element> found = pageAudit.audit();
        // Retries happen only while the audit finds nothing. A page can therefore take at most 1.5
        // s + 12 × 0.3 s = 5.1 s of waiting.
        for (int attempt = 0; attempt < retries && found.empty(); ++attempt) {
            co_await tasks::pause(scheduler, retryWait, token);
            found = pageAudit.audit();
        }
        // The elements are moved, since found is replaced on the next page.
        collected.insert(collected.end(), std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
    }
    co_return collected;
}

QCoro::Task<void> run(AppModel& model, Record record, std::stop_token token) {
    // The show lambda holds a reference to the window. That reference stays valid because the
    // window is reset only after auditPages has finished.
    auto window = std::make_unique<AuditWindow>(model);
    AuditWindow& shown = *window;
    const std::vector<Element> collected = co_await auditPages(
        model.scheduler(), token,
        PageAudit{.show = [&shown](Page page) { shown.show(page); },
                  .audit = [] { return AccessibilityAudit::operableElements(); }});
    window->close();
    // A run stopped meanwhile records nothing more: the client is not asked.
    if (!token.stop_requested()) {
        // Asked once the window is closed; the application's tree still holds it.
        const bool clientWorks = co_await AccessibilityAudit::clientWorks(model.scheduler(), token);
        recordChecks(collected, clientWorks, record);
    }
    // The window is destroyed only after the client has answered. It also goes on a stop.
    // Destroying it earlier would take it out of the accessibility tree, whose root children
    // readsRoot counts.
    window.reset();
}

}  // namespace accessibility

QCoro::Task<void> accessibilityChecks(AppModel& model, CheckList& checks, std::stop_token stop) {
    // The lambda adapts the CheckList to the Record callback by reference. checks stays valid
    // because this coroutine awaits the whole run.
    co_await accessibility::run(
        model, [&checks](const std::string& name, bool pass, const std::string& detail) { checks.record(name, pass, detail); },
        std::move(stop));
}

}  // namespace vividra::SelfCheck
