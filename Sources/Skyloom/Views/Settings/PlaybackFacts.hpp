#pragma once
// What the Playback, Lock Screen and Displays cards show of the model, for their QML: the
// system-path section's form and texts, the speed picker's labels and the choice of the
// stored speed, the sound row, and one row per connected display keyed by its display
// key; the lock screen's picker request. `PlaybackFacts { }` follows the model from
// `classBegin`; one `changed` signal, sent only when a value changed. The settings
// themselves are read and written through the model's own properties.

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <string>

#include "Skyloom/Model/ModelTypes.hpp"
#include "Skyloom/Views/Lists/ValueListModel.hpp"

namespace vividra {

class AppModel;

// One row of the Displays card.
class DisplayRowValue {
    Q_GADGET
    QML_VALUE_TYPE(displayRow)
    // The display key.
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    // The assigned wallpaper's title, else "System wallpaper".
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    // "<width> × <height>" in pixels.
    Q_PROPERTY(QString sizeText READ sizeText CONSTANT)

public:
    DisplayRowValue() = default;
    DisplayRowValue(QString key, QString name, QString subtitle, QString sizeText)
        : key_(std::move(key)), name_(std::move(name)), subtitle_(std::move(subtitle)), sizeText_(std::move(sizeText)) {}
    QString key() const { return key_; }
    QString name() const { return name_; }
    QString subtitle() const { return subtitle_; }
    QString sizeText() const { return sizeText_; }
    bool operator==(const DisplayRowValue&) const = default;

private:
    QString key_, name_, subtitle_, sizeText_;
};

namespace lockScreenCard {

inline constexpr std::string_view pickerTitle = "Choose lock-screen wallpaper";

// The request of "Choose…": a fresh id, nothing selected, one choice. Its commit clears
// the model's picker first, then prepares the lock screen with the chosen wallpaper;
// nothing more for an empty choice or an id that names no wallpaper.
WallpaperPickerRequest request(AppModel& model);
// Makes that request the model's picker, then brings the main window (which presents the
// picker) forward when the shell installed a way to.
void choose(AppModel& model);

}  // namespace lockScreenCard

class PlaybackFacts : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The system path may be used at all: the switch row instead of the warning.
    Q_PROPERTY(bool supported READ supported NOTIFY changed)
    // It plays the wallpaper now: the "Native Desktop" row, the silent sound text and the
    // disabled slider.
    Q_PROPERTY(bool inUse READ inUse NOTIFY changed)
    // The availability's guidance, shown when the path is not supported; `hasGuidance`
    // tells an absent text from an empty one.
    Q_PROPERTY(bool hasGuidance READ hasGuidance NOTIFY changed)
    Q_PROPERTY(QString guidance READ guidance NOTIFY changed)
    Q_PROPERTY(QString displayCountText READ displayCountText NOTIFY changed)
    // The speed picker's labels in its order, and the choice of the stored speed (-1: none).
    Q_PROPERTY(QStringList speedLabels READ speedLabels NOTIFY changed)
    Q_PROPERTY(int speedIndex READ speedIndex NOTIFY changed)
    Q_PROPERTY(QString soundText READ soundText NOTIFY changed)
    Q_PROPERTY(QString soundSymbol READ soundSymbol NOTIFY changed)
    // The stored volume where the slider can show it (within 0 to 1).
    Q_PROPERTY(double volumePosition READ volumePosition NOTIFY changed)
    Q_PROPERTY(vividra::ValueListModel* displays READ displays CONSTANT)

public:
    explicit PlaybackFacts(QObject* parent = nullptr);

    bool supported() const { return values_.supported; }
    bool inUse() const { return values_.inUse; }
    bool hasGuidance() const { return values_.hasGuidance; }
    QString guidance() const { return values_.guidance; }
    QString displayCountText() const { return values_.displayCountText; }
    QStringList speedLabels() const { return values_.speedLabels; }
    int speedIndex() const { return values_.speedIndex; }
    QString soundText() const { return values_.soundText; }
    QString soundSymbol() const { return values_.soundSymbol; }
    double volumePosition() const { return values_.volumePosition; }
    ValueListModel* displays() const { return displays_; }

    // Stores the speed of the picker's choice `index` (exactly its value).
    Q_INVOKABLE void chooseSpeed(int index);
    // "Choose…" of the Lock Screen card.
    Q_INVOKABLE void chooseLockScreen();

    void classBegin() override;
    void componentComplete() override {}

signals:
    void changed();

private:
    void refresh();

    struct Values {
        bool supported = false;
        bool inUse = false;
        bool hasGuidance = false;
        QString guidance;
        QString displayCountText;
        QStringList speedLabels;
        int speedIndex = -1;
        QString soundText, soundSymbol;
        double volumePosition = 0;
        bool operator==(const Values&) const = default;
    };

    AppModel* model_ = nullptr;
    ValueListModel* displays_;
    Values values_;
};

}  // namespace vividra
