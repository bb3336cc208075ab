// Qt's accessibility interfaces as the audit's nodes.
#include "Skyloom/SelfCheck/QtAccessibleTree.hpp"

#include <QAccessibleInterface>
#include <QCoreApplication>

#include <utility>

namespace vividra::qtAccessibleTree {

namespace {

using AccessibilityAudit::AttributeValue;
using AccessibilityAudit::OtherValue;

// Whether the element's value is something other than text: a number (sliders, spin
// boxes, scroll bars, progress) or a checked state.
bool valueIsNoText(QAccessibleInterface& interface) {
    // An element with a value interface counts as non-text before the role is even looked at. This
    // catches sliders and spin boxes; the switch then adds the roles whose value is a checked
    // state.
    if (interface.valueInterface() != nullptr) return true;
    switch (interface.role()) {
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::PageTab:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Each Qt role is mapped by one switch. Only ComboBox also depends on the state: it gives
// "AXComboBox" when the editable flag is set and "AXPopUpButton" otherwise. Only NoRole yields no
// text.
std::optional<std::string> role(QAccessible::Role role, QAccessible::State state) {
    switch (role) {
        case QAccessible::NoRole: return std::nullopt;
        // The nine operable roles and the scroll bar.
        case QAccessible::Button: return "AXButton";
        case QAccessible::CheckBox: return "AXCheckBox";
        // PageTab shares the radio-button text, matching valueIsNoText, which also treats a tab's
        // value as a checked state rather than text.
        case QAccessible::RadioButton:
        case QAccessible::PageTab: return "AXRadioButton";
        case QAccessible::ComboBox: return state.editable ? "AXComboBox" : "AXPopUpButton";
        case QAccessible::Slider: return "AXSlider";
        case QAccessible::EditableText: return "AXTextField";
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown: return "AXMenuButton";
        case QAccessible::SpinBox: return "AXIncrementor";
        case QAccessible::ScrollBar: return "AXScrollBar";
        // What is never operable.
        case QAccessible::Application: return "AXApplication";
        case QAccessible::Window:
        case QAccessible::Dialog:
        case QAccessible::AlertMessage: return "AXWindow";
        case QAccessible::StaticText:
        case QAccessible::Heading:
        case QAccessible::Paragraph: return "AXStaticText";
        case QAccessible::Graphic: return "AXImage";
        case QAccessible::Link: return "AXLink";
        case QAccessible::MenuBar: return "AXMenuBar";
        case QAccessible::PopupMenu: return "AXMenu";
        case QAccessible::MenuItem: return "AXMenuItem";
        case QAccessible::List:
        case QAccessible::Table:
        case QAccessible::Tree: return "AXList";
        case QAccessible::ProgressBar: return "AXProgressIndicator";
        case QAccessible::PageTabList: return "AXTabGroup";
        case QAccessible::ToolTip: return "AXHelpTag";
        // Every role not named above reads as a plain group, so the audit always gets some role
        // text except for NoRole.
        default: return "AXGroup";
    }
}

// Guards every read: a null pointer or an interface Qt reports as invalid makes the node
// unreadable, and the callers then return an empty value or no child list without touching it.
bool QtNode::readable() const {
    return interface_ != nullptr && interface_->isValid();
}

// The requested name is compared against the audit's attribute names in turn. An unreadable node,
// an unknown name or a role with no text all give std::monostate.
AttributeValue QtNode::attribute(std::string_view name) const {
    if (!readable()) return std::monostate{};
    if (name == AccessibilityAudit::roleAttribute) {
        const auto text = role(interface_->role(), interface_->state());
        if (!text) return std::monostate{};
        return *text;
    }
    if (name == AccessibilityAudit::descriptionAttribute || name == AccessibilityAudit::titleAttribute)
        return interface_->text(QAccessible::Name).toStdString();
    if (name == AccessibilityAudit::valueAttribute) {
        // OtherValue marks a value of another kind, so a slider's number or a check box's state is
        // never compared as if it were a label.
        if (valueIsNoText(*interface_)) return OtherValue{};
        return interface_->text(QAccessible::Value).toStdString();
    }
    return std::monostate{};
}

// Returns nullopt rather than an empty list for an unreadable node, so a caller can tell it from a
// leaf. Each child is wrapped as Qt hands it over; its own readability is checked only when it is
// read.
std::optional<std::vector<std::unique_ptr<AccessibilityAudit::Node>>> QtNode::children() const {
    if (!readable()) return std::nullopt;
    std::vector<std::unique_ptr<AccessibilityAudit::Node>> nodes;
    const int count = interface_->childCount();
    for (int index = 0; index < count; ++index) nodes.push_back(std::make_unique<QtNode>(interface_->child(index)));
    return nodes;
}

QtNode application() {
    QAccessible::setActive(true);
    // The root is the interface Qt gives for the application object itself.
    return QtNode(QAccessible::queryAccessibleInterface(QCoreApplication::instance()));
}

}  // namespace vividra::qtAccessibleTree

namespace vividra::AccessibilityAudit {

// The parameterless audit entry point starts its walk from the live application's node.
std::vector<Element> operableElements() {
    return operableElements(qtAccessibleTree::application());
}

}  // namespace vividra::AccessibilityAudit
