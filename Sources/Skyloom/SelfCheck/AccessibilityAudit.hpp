#pragma once
// The accessibility audit of the self-check: lists every control of the application's own
// accessibility tree that assistive technology can operate, each with the label it speaks.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vividra::platform {
class Scheduler;
}

namespace vividra::AccessibilityAudit {

// One operable control of the tree.
struct Element {
    // The role exactly as the tree reports it ("AXButton").
    std::string role;
    // The chosen label, trimmed of white space and line breaks; may be empty.
    std::string label;

    bool operator==(const Element&) const = default;
};

// The nine roles whose elements count as operable.
const std::set<std::string, std::less<>>& operableRoles();

// The attributes the walk reads.
inline constexpr std::string_view roleAttribute = "AXRole";
inline constexpr std::string_view descriptionAttribute = "AXDescription";
inline constexpr std::string_view titleAttribute = "AXTitle";
inline constexpr std::string_view valueAttribute = "AXValue";
// The role whose element is skipped with everything inside it.
inline constexpr std::string_view scrollBarRole = "AXScrollBar";

// A value that is present but no text (a slider's number, a check box's state).
struct OtherValue {
    bool operator==(const OtherValue&) const = default;
};
// What reading an attribute gives: nothing (the read failed or the element has no such
// attribute), a text, or a value of another kind.
using AttributeValue = std::variant<std::monostate, std::string, OtherValue>;

// One element of an accessibility tree, as the walk reads it.
class Node {
public:
    virtual ~Node() = default;
    // The value of the attribute with this literal name.
    virtual AttributeValue attribute(std::string_view name) const = 0;
    // The element's children in the tree's order; none when the list cannot be read.
    virtual std::optional<std::vector<std::unique_ptr<Node>>> children() const = 0;
};

// The attribute's value when it is a non-empty text (untrimmed), else none.
std::optional<std::string> string(const Node& element, std::string_view attribute);

// Depth first, a control before its descendants: records `element` into `into` when its
// role is operable and walks its children at depth + 1; nothing below depth 59, nothing
// inside a scroll bar; an element without a role is not recorded but its children are.
void walk(const Node& element, std::vector<Element>& into, int depth);

// The operable elements of the tree under `application` (depth 0), in walk order.
std::vector<Element> operableElements(const Node& application);

// The operable elements of this process's own tree, read in process through Qt's
// accessibility interfaces (the accessibility layer is activated first).
std::vector<Element> operableElements();

// How long the client waits for this application to appear in the registry: an
// accessibility bus started on demand (by the client's own question) sees the
// application join it a moment later.
inline constexpr std::chrono::milliseconds registrationPoll{100};
inline constexpr int registrationPolls = 50;

// Whether assistive technology reads this application over the AT-SPI bus: asks the
// session's accessibility bus for the registry's applications, finds the one of this
// process and reads its root's child count (more than 0), asking again every 0.1 s on
// `scheduler`, up to 50 times, while it is not there yet; a stop of `token` ends the wait
// with false. No session bus or no accessibility bus on it gives false at once; every
// other failure, a timeout of 5 s per call included, gives false. Must be awaited on the
// main thread, whose event loop answers the bus for the application.
QCoro::Task<bool> clientWorks(platform::Scheduler& scheduler, std::stop_token token = {});

// The role of each element, in order, one entry per element.
std::vector<std::string> roles(const std::vector<Element>& elements);
// The elements whose label is empty, in order.
std::vector<Element> unlabelled(const std::vector<Element>& elements);

}  // namespace vividra::AccessibilityAudit
