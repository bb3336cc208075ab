#pragma once
// Disabled Qt Quick items read as disabled to assistive technology: Qt 6.4's interface of a
// Quick item never sets the disabled state, so AT-SPI announced a disabled button as enabled.

namespace vividra::accessibleEnabledState {

// Installs, once per process, an accessibility factory in front of Qt Quick's: each Quick
// item's interface (of a type derived from `Item`) is Qt's own, wrapped so that its state
// adds `disabled` (and drops `focusable`) while the item is not enabled, and so that a
// change of the item's enabled state is announced as a state change.
void install();

}  // namespace vividra::accessibleEnabledState
