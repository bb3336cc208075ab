#pragma once
// The audit's reading of Qt's in-process accessibility tree: each QAccessibleInterface is
// a node whose roles, labels and values are named as the audit's attributes.

#include <QAccessible>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Skyloom/SelfCheck/AccessibilityAudit.hpp"

class QAccessibleInterface;

namespace vividra::qtAccessibleTree {

// The audit's role of a Qt role, through one table: Button → "AXButton", CheckBox →
// "AXCheckBox", RadioButton and PageTab → "AXRadioButton", ComboBox → "AXPopUpButton"
// ("AXComboBox" when editable), Slider → "AXSlider", EditableText → "AXTextField",
// ButtonMenu and ButtonDropDown → "AXMenuButton", SpinBox → "AXIncrementor", ScrollBar →
// "AXScrollBar"; other roles to texts outside these; NoRole to none.
std::optional<std::string> role(QAccessible::Role role, QAccessible::State state);

// One element of Qt's tree. "AXDescription" and "AXTitle" read the name (Qt has one);
// "AXValue" reads the value text only where the value is text (a slider's number and a
// check box's state are values of another kind); the description (help text) is never read.
class QtNode final : public AccessibilityAudit::Node {
public:
    explicit QtNode(QAccessibleInterface* interface) : interface_(interface) {}

    AccessibilityAudit::AttributeValue attribute(std::string_view name) const override;
    std::optional<std::vector<std::unique_ptr<AccessibilityAudit::Node>>> children() const override;

private:
    bool readable() const;

    QAccessibleInterface* interface_;
};

// The application's node: its children are the top-level windows. Activates the
// accessibility layer first: Qt Quick items made since the last activation stay out of
// the tree until the next one.
QtNode application();

}  // namespace vividra::qtAccessibleTree
