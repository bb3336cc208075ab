#pragma once
// The computed texts and sizes of the wallpaper detail page and its capsule of controls,
// as plain functions with table tests, and `Detail`, the same functions for QML.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <string>

namespace vividra {

namespace detailView {

// The information popover's author line: "Original by " and the creator, or "you" for a
// wallpaper without one.
std::string authorLine(const std::string& creator);
// Its facts line: the resolution, " · ", the file size.
std::string factsLine(const std::string& resolution, const std::string& sizeText);
// Its last line, following the user's original-quality setting.
std::string qualityLine(bool originalQuality);

}  // namespace detailView

namespace detailControls {

// The title block takes the width offered to it, never less than this nor more than that.
inline constexpr double titleBlockMinimum = 160;
inline constexpr double titleBlockMaximum = 270;
double titleBlockWidth(double offered);

// The duration label of a video: the minutes-and-seconds text with "s" appended ("0:12s").
std::string durationLabel(const std::string& durationText);

// What the quality button shows and says.
struct QualityButton {
    std::string symbol;
    std::string help;
    std::string label;
    bool enabled = false;
    bool operator==(const QualityButton&) const = default;
};
// Original quality shows "tortoise"; the HD preview "hare"; a wallpaper without an HD
// preview always "tortoise", on a disabled button.
QualityButton qualityButton(bool originalQuality, bool hasPreview);

}  // namespace detailControls

// The rules above for QML: `Detail.authorLine(creator)`, ...
class DetailRules : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Detail)
    QML_SINGLETON

public:
    explicit DetailRules(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString authorLine(const QString& creator) const;
    Q_INVOKABLE QString factsLine(const QString& resolution, const QString& sizeText) const;
    Q_INVOKABLE QString qualityLine(bool originalQuality) const;
    Q_INVOKABLE double titleBlockWidth(double offered) const { return detailControls::titleBlockWidth(offered); }
    Q_INVOKABLE QString durationLabel(const QString& durationText) const;
    // `symbol`, `help`, `label` and `enabled` of the quality button.
    Q_INVOKABLE QVariantMap qualityButton(bool originalQuality, bool hasPreview) const;
};

}  // namespace vividra
