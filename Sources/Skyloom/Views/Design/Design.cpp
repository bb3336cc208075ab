// The QML singleton over the colour table.
#include "Skyloom/Views/Design/Design.hpp"

#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

// Converts the table's 0–1 doubles to `QColor` floats. For example, rgb(28, 35, 40) becomes about
// 0.110, 0.137, 0.157 at alpha 1.
QColor qtColor(const designTokens::Rgba& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

// The observer is registered while the object is constructed. `variant_` starts from the current
// look, so every property is right before the first change.
Design::Design(platform::Appearance& appearance, QObject* parent)
    : QObject(parent),
      appearance_(appearance),
      observer_(appearance.observe([this] { follow(); })),
      variant_(designTokens::variant(appearance.look())) {}

Design::~Design() {
    // Unregistering here stops the appearance from calling `follow` on a destroyed object.
    appearance_.removeObserver(observer_);
}

// Returns the view context's existing instance rather than making a new one.
Design* Design::create(QQmlEngine* engine, QJSEngine*) {
    return &ViewContext::of(engine).design();
}

void Design::follow() {
    const auto next = designTokens::variant(appearance_.look());
    // A look change that maps to the same variant, such as an override equal to the desktop's
    // look, emits nothing.
    if (next == variant_) return;
    variant_ = next;
    emit lookChanged();
}

QColor Design::color(designTokens::Token token) const {
    return qtColor(designTokens::color(token, variant_));
}

QColor Design::modalDim() const {
    return qtColor(designTokens::modalDim());
}

// Built on each read from fixed values; `variant_` plays no part.
OnMediaColors Design::onMedia() const {
    namespace media = designTokens::OnMedia;
    return {qtColor(media::text()),           qtColor(media::secondaryText()), qtColor(media::mutedText()),
            qtColor(media::faintText()),      qtColor(media::favorite()),      qtColor(media::controlFill()),
            qtColor(media::placeholder()),    qtColor(media::controlSurface()), qtColor(media::controlLabel()),
            qtColor(media::selectedRing()),   qtColor(media::hoverRing()),     qtColor(media::idleRing()),
            qtColor(media::titleShade())};
}

NamedColorSet Design::named() const {
    using designTokens::NamedColor;
    // Each named colour is read from the column of the current variant.
    const auto pick = [this](NamedColor color) { return qtColor(designTokens::color(color, variant_)); };
    return {pick(NamedColor::red),  pick(NamedColor::orange), pick(NamedColor::yellow), pick(NamedColor::green),
            pick(NamedColor::mint), pick(NamedColor::teal),   pick(NamedColor::cyan),   pick(NamedColor::blue),
            pick(NamedColor::indigo), pick(NamedColor::purple), pick(NamedColor::pink), pick(NamedColor::brown),
            pick(NamedColor::gray)};
}

bool Design::dark() const {
    // True for both dark variants; `highContrast` likewise covers both high-contrast variants.
    return variant_ == designTokens::Variant::dark || variant_ == designTokens::Variant::darkHighContrast;
}

bool Design::highContrast() const {
    return variant_ == designTokens::Variant::lightHighContrast ||
           variant_ == designTokens::Variant::darkHighContrast;
}

}  // namespace vividra
