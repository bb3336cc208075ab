// The computed texts and sizes of the wallpaper detail page and its controls.
#include "Skyloom/Views/Pages/DetailRules.hpp"

#include <algorithm>
#include <cmath>

#include "Skyloom/Model/ModelValues.hpp"

namespace vividra {

std::string detailView::authorLine(const std::string& creator) {
    // An empty creator gives "Original by you".
    return "Original by " + (creator.empty() ? std::string("you") : creator);
}

std::string detailView::factsLine(const std::string& resolution, const std::string& sizeText) {
    // The two parts are joined by a spaced middle dot: "4K" and "12 MB" give "4K · 12 MB".
    return resolution + " \u00B7 " + sizeText;
}

std::string detailView::qualityLine(bool originalQuality) {
    return originalQuality ? "Original quality" : "HD preview \u00B7 full-resolution original applied to desktop";
}

double detailControls::titleBlockWidth(double offered) {
    // NaN is caught first because std::clamp's comparisons are all false for NaN and would return
    // NaN. Otherwise, 100 gives 160, 200 stays 200 and 400 gives 270.
    if (std::isnan(offered)) return titleBlockMinimum;
    return std::clamp(offered, titleBlockMinimum, titleBlockMaximum);
}

std::string detailControls::durationLabel(const std::string& durationText) {
    // No check is made on the text, so an empty one gives just "s".
    return durationText + "s";
}

detailControls::QualityButton detailControls::qualityButton(bool originalQuality, bool hasPreview) {
    // Without a preview there is nothing to switch to: the button is disabled and shows
    // "tortoise", while its help text still follows the current setting.
    if (!hasPreview) {
        return {.symbol = "tortoise",
                .help = originalQuality ? "Original quality \u00B7 switch to HD preview"
                                        : "HD preview \u00B7 switch to original quality",
                .label = "Original quality; HD preview unavailable",
                .enabled = false};
    }
    if (originalQuality) {
        return {.symbol = "tortoise",
                .help = "Original quality \u00B7 switch to HD preview",
                .label = "Switch to HD preview",
                .enabled = true};
    }
    // The remaining case is the HD preview with a preview available, which offers the switch to
    // original.
    return {.symbol = "hare",
            .help = "HD preview \u00B7 switch to original quality",
            .label = "Switch to original quality",
            .enabled = true};
}

// Each QML method converts to std::string, calls the plain function and converts back, so the
// texts live only in the plain functions.
QString DetailRules::authorLine(const QString& creator) const {
    return qtText(detailView::authorLine(stdText(creator)));
}

QString DetailRules::factsLine(const QString& resolution, const QString& sizeText) const {
    return qtText(detailView::factsLine(stdText(resolution), stdText(sizeText)));
}

QString DetailRules::qualityLine(bool originalQuality) const {
    return qtText(detailView::qualityLine(originalQuality));
}

QString DetailRules::durationLabel(const QString& durationText) const {
    return qtText(detailControls::durationLabel(stdText(durationText)));
}

QVariantMap DetailRules::qualityButton(bool originalQuality, bool hasPreview) const {
    const auto button = detailControls::qualityButton(originalQuality, hasPreview);
    // The map keys are the property names that QML reads from the result.
    return {{"symbol", qtText(button.symbol)},
            {"help", qtText(button.help)},
            {"label", qtText(button.label)},
            {"enabled", button.enabled}};
}

}  // namespace vividra
