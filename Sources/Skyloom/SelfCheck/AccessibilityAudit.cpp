// The audit's walk and the lists derived from its result.
#include "Skyloom/SelfCheck/AccessibilityAudit.hpp"

#include <QString>

namespace vividra::AccessibilityAudit {

namespace {

// walk returns when depth exceeds this, so depths 0 to 59 are visited. That is 60 levels, counting
// the application at depth 0.
constexpr int deepest = 59;

// Trims white space and line breaks (any Unicode space) from both ends.
std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

}  // namespace

const std::set<std::string, std::less<>>& operableRoles() {
    // The transparent comparator std::less<> allows heterogeneous lookup through contains.
    static const std::set<std::string, std::less<>> roles{
        "AXButton",    "AXCheckBox",   "AXPopUpButton", "AXSlider",      "AXTextField",
        "AXMenuButton", "AXRadioButton", "AXComboBox",   "AXIncrementor",
    };
    return roles;
}

std::optional<std::string> string(const Node& element, std::string_view attribute) {
    AttributeValue value = element.attribute(attribute);
    auto* text = std::get_if<std::string>(&value);
    // An empty text counts as absent, so walk's label fallback moves on to the next attribute.
    if (text == nullptr || text->empty()) return std::nullopt;
    // The variant is a local copy, so its string can be moved out.
    return std::move(*text);
}

void walk(const Node& element, std::vector<Element>& into, int depth) {
    if (depth > deepest) return;
    if (const auto role = string(element, roleAttribute)) {
        // Returning before the children are read means nothing inside a scroll bar is visited.
        if (*role == scrollBarRole) return;
        if (operableRoles().contains(*role)) {
            // The first non-empty untrimmed text wins. A description of only spaces is therefore
            // chosen over a non-empty title and then trimmed to empty, which leaves the element
            // unlabelled.
            std::optional<std::string> label = string(element, descriptionAttribute);
            if (!label) label = string(element, titleAttribute);
            if (!label) label = string(element, valueAttribute);
            into.push_back(Element{*role, trimmed(label.value_or(std::string()))});
        }
    }
    const auto children = element.children();
    // When the list cannot be read, the subtree is skipped, but the element itself has already
    // been recorded.
    if (!children) return;
    for (const auto& child : *children) {
        // Null children are skipped.
        if (child) walk(*child, into, depth + 1);
    }
}

std::vector<Element> operableElements(const Node& application) {
    std::vector<Element> elements;
    walk(application, elements, 0);
    return elements;
}

std::vector<std::string> roles(const std::vector<Element>& elements) {
    std::vector<std::string> result;
    result.reserve(elements.size());
    for (const Element& element : elements) result.push_back(element.role);
    return result;
}

std::vector<Element> unlabelled(const std::vector<Element>& elements) {
    std::vector<Element> result;
    for (const Element& element : elements) {
        // Labels were trimmed in walk, so a label of only white space counts as empty here.
        if (element.label.empty()) result.push_back(element);
    }
    return result;
}

}  // namespace vividra::AccessibilityAudit
