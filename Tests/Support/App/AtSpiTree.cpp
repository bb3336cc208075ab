// The test's AT-SPI reader: the self-check's client calls, walked over the whole tree.
#include "Support/App/AtSpiTree.hpp"

#include <QDBusArgument>
#include <QDBusMessage>

#include <array>
#include <utility>

#include "Support/App/EventLoop.hpp"

namespace vividra::test {

namespace {

// AT-SPI's state numbers of the states the tests read.
constexpr std::array<std::pair<int, const char*>, 7> stateNames{{{8, "enabled"},
                                                                 {11, "focusable"},
                                                                 {12, "focused"},
                                                                 {23, "selected"},
                                                                 {24, "sensitive"},
                                                                 {25, "showing"},
                                                                 {30, "visible"}}};

// A method call addressed to the object's bus service and path on `interface`.
QDBusMessage method(const atSpi::Reference& object, const QString& interface, const QString& name) {
    return QDBusMessage::createMethodCall(object.service, object.path, interface, name);
}

// AT-SPI sends states as an array of 32-bit words: state bit n is bit n % 32 of word n / 32, so
// bit 30 is bit 30 of word 0. A value that is not a D-Bus argument gives no states.
QStringList states(const QVariant& value) {
    QStringList names;
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return names;
    QList<uint> words;
    value.value<QDBusArgument>() >> words;
    // Only the states in `stateNames` are reported; other set bits are ignored.
    for (const auto& [bit, name] : stateNames) {
        const auto word = static_cast<qsizetype>(bit / 32);
        if (word < words.size() && (words[word] & (1u << (bit % 32))) != 0) names << QString::fromLatin1(name);
    }
    return names;
}

// Depth-first pre-order: each child is appended before its own children are walked.
QCoro::Task<void> walk(QDBusConnection bus, atSpi::Reference object, int depth, std::vector<AtSpiElement>& into) {
    const auto children = co_await atSpi::call(bus, method(object, atSpi::accessibleInterface, "GetChildren"));
    // A failed GetChildren ends this branch; the depth check stops the recursion past 60 levels.
    if (!children || depth > 60) co_return;
    for (const atSpi::Reference& child : atSpi::references(*children)) {
        AtSpiElement element{child, {}, {}, {}, depth};
        // Role, name and states are each optional: a failed call leaves the field's default and
        // the element is still kept.
        if (const auto role = co_await atSpi::call(bus, method(child, atSpi::accessibleInterface, "GetRole")))
            element.role = static_cast<int>(role->toUInt());
        if (const auto name = co_await atSpi::property(bus, child, atSpi::accessibleInterface, "Name"))
            element.name = name->toString();
        if (const auto state = co_await atSpi::call(bus, method(child, atSpi::accessibleInterface, "GetState")))
            element.states = states(*state);
        into.push_back(element);
        co_await walk(bus, child, depth + 1, into);
    }
}

// Looks up the accessibility bus address, opens a connection into `bus`, then asks for this
// process's application reference; none when the address is unknown.
QCoro::Task<std::optional<atSpi::Reference>> join(std::unique_ptr<atSpi::BusConnection>& bus) {
    const auto address = co_await atSpi::busAddress();
    if (!address) co_return std::nullopt;
    bus = std::make_unique<atSpi::BusConnection>(*address);
    co_return co_await atSpi::ownApplication(bus->connection());
}

}  // namespace

AtSpiTree::AtSpiTree() {
    // The application registers once it has joined the bus: asked until it is listed.
    for (int attempt = 0; attempt < 100 && !application_; ++attempt) application_ = await(join(bus_));
}

AtSpiTree::~AtSpiTree() = default;

std::vector<AtSpiElement> AtSpiTree::elements() {
    std::vector<AtSpiElement> found;
    // Empty when the application was never found.
    if (application_) await(walk(bus_->connection(), *application_, 0, found));
    return found;
}

bool AtSpiTree::press(const AtSpiElement& element) {
    // Action index 0 is the element's first action.
    QDBusMessage action = method(element.reference, QStringLiteral("org.a11y.atspi.Action"), "DoAction");
    action << 0;
    const auto done = await(atSpi::call(bus_->connection(), action));
    // False when the call failed or the reply was false.
    return done && done->toBool();
}

}  // namespace vividra::test
