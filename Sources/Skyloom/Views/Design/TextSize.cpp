// The text-size step of the views.
#include "Skyloom/Views/Design/TextSize.hpp"

#include <cmath>

#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

// Scans the steps upward and takes a step only when its multiplier is strictly closer, so a tie
// keeps the smaller step; no factor, NaN, infinity, zero and negatives give none.
std::optional<int> textSize::nearestStep(std::optional<double> factor) {
    if (!factor || !std::isfinite(*factor) || *factor <= 0) return std::nullopt;
    int best = 0;
    for (int step = 1; step < TextScale::stepCount; ++step) {
        if (std::abs(TextScale::multiplier(step) - *factor) < std::abs(TextScale::multiplier(best) - *factor))
            best = step;
    }
    return best;
}

std::optional<TextScale::Role> textSize::role(const QString& name) {
    if (name == QLatin1String("caption")) return TextScale::Role::caption;
    if (name == QLatin1String("body")) return TextScale::Role::body;
    if (name == QLatin1String("title3")) return TextScale::Role::title3;
    if (name == QLatin1String("title")) return TextScale::Role::title;
    if (name == QLatin1String("largeTitle")) return TextScale::Role::largeTitle;
    return std::nullopt;
}

// The observer is registered first so that any later factor change calls `follow()`; the call in
// the body then sets the step from the current factor.
TextSize::TextSize(platform::TextScaling& scaling, QObject* parent)
    : QObject(parent), scaling_(scaling), observer_(scaling.observe([this] { follow(); })) {
    follow();
}

// Unregisters the observer so that `scaling_` no longer calls `follow()` on this destroyed object.
TextSize::~TextSize() {
    scaling_.removeObserver(observer_);
}

// QML gets the instance held by the engine's view context rather than a new object.
TextSize* TextSize::create(QQmlEngine* engine, QJSEngine*) {
    return &ViewContext::of(engine).textSize();
}

QVariant TextSize::stepOverride() const {
    return override_ ? QVariant(*override_) : QVariant();
}

// An undefined or null value, or one `toInt` cannot read, clears the override; for example, 5 sets
// step 5 and "x" follows the desktop again.
void TextSize::setStepOverride(const QVariant& value) {
    bool ok = false;
    const int step = value.toInt(&ok);
    setOverride(value.isValid() && !value.isNull() && ok ? std::optional(step) : std::nullopt);
}

// An out-of-range step is clamped before comparing, e.g. −2 becomes 0, so a clamped value equal to
// the current override changes nothing.
void TextSize::setOverride(std::optional<int> step) {
    if (step) step = std::clamp(*step, 0, TextScale::stepCount - 1);
    if (step == override_) return;
    override_ = step;
    const int before = step_;
    follow();
    // The override itself changed: tell its readers even when the step stayed.
    if (step_ == before) emit stepChanged();
}

// The order of precedence: the override, else the step nearest the desktop factor, else the
// default step; `stepChanged` is emitted only when the step really moves.
void TextSize::follow() {
    const int next = override_.value_or(textSize::nearestStep(scaling_.factor()).value_or(TextScale::defaultStep));
    if (next == step_) return;
    step_ = next;
    emit stepChanged();
}

// The role comes from the base size alone.
double TextSize::scaled(double base, int step) const {
    return TextScale::size(base, TextScale::roleForSize(base), step);
}

// An unknown or misspelt role name falls back to the role of the size, as `scaled` does.
double TextSize::scaledAs(double base, const QString& role, int step) const {
    return TextScale::size(base, textSize::role(role).value_or(TextScale::roleForSize(base)), step);
}

}  // namespace vividra
