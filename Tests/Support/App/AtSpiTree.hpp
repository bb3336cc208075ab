#pragma once
// This test program's own accessibility tree as a screen reader reads it: over the session's
// AT-SPI bus (at-spi2-core), element by element, with each element's role name, name and
// states, and its action run as a screen reader's press.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "Skyloom/SelfCheck/AtSpiBus.hpp"

namespace vividra::test {

// AT-SPI's numbers of the roles the tests read (a screen reader goes by the number; the
// role's name is the toolkit's own text).
namespace atSpiRole {
inline constexpr int alert = 2;
inline constexpr int list = 31;
inline constexpr int progressBar = 42;
inline constexpr int pushButton = 43;
}  // namespace atSpiRole

struct AtSpiElement {
    atSpi::Reference reference;
    // The role's number.
    int role = 0;
    QString name;
    // The states among "enabled", "sensitive", "showing", "visible", "focusable",
    // "focused", "selected".
    QStringList states;
    int depth = 0;

    bool has(const QString& state) const { return states.contains(state); }
};

class AtSpiTree {
public:
    // Joins the session's accessibility bus and waits (running the event loop) until the
    // registry lists this process; `ready()` is false when it never does.
    AtSpiTree();
    ~AtSpiTree();
    AtSpiTree(const AtSpiTree&) = delete;
    AtSpiTree& operator=(const AtSpiTree&) = delete;

    bool ready() const { return application_.has_value(); }
    // Every element under the application's root, depth first (the root's windows at 0).
    std::vector<AtSpiElement> elements();
    // The element's first action (a button's press); false when the bus refused it.
    bool press(const AtSpiElement& element);

private:
    std::unique_ptr<atSpi::BusConnection> bus_;
    std::optional<atSpi::Reference> application_;
};

}  // namespace vividra::test
