#pragma once
// The QML singleton `TextSize`: the text-size step (0...11, 3 the default) that every
// scaled size follows: the override when one is set (tests, the offscreen rendering),
// else the step nearest the desktop's text-scaling factor, else 3. Sizes are logical
// pixels for `font.pixelSize`; a binding passes the step so that it follows it:
// `font.pixelSize: TextSize.scaled(14, TextSize.step)`.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <cstdint>
#include <optional>

#include "Skyloom/Platform/TextScaling.hpp"
#include "WallpaperCore/Policies/TextScale.hpp"

class QQmlEngine;
class QJSEngine;

namespace vividra {

namespace textSize {
// The step whose multiplier is nearest the factor (the smaller step on a tie); none for
// no factor or one that is not a positive number.
std::optional<int> nearestStep(std::optional<double> factor);
// The role named in QML: "caption", "body", "title3", "title" or "largeTitle".
std::optional<TextScale::Role> role(const QString& name);
}  // namespace textSize

class TextSize : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    // A step of 0...11, or undefined to follow the desktop.
    Q_PROPERTY(QVariant stepOverride READ stepOverride WRITE setStepOverride NOTIFY stepChanged)

public:
    // Follows `scaling`, which must outlive it.
    explicit TextSize(platform::TextScaling& scaling, QObject* parent = nullptr);
    ~TextSize() override;
    static TextSize* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    int step() const { return step_; }
    QVariant stepOverride() const;
    void setStepOverride(const QVariant& value);
    void setOverride(std::optional<int> step);

    // The size of `base` at `step`, scaled as the role of its size.
    Q_INVOKABLE double scaled(double base, int step) const;
    // The same with a role named: "caption", "body", "title3", "title", "largeTitle"
    // (an unknown name scales as the role of the size). Frames scale through it too.
    Q_INVOKABLE double scaledAs(double base, const QString& role, int step) const;

signals:
    void stepChanged();

private:
    void follow();

    platform::TextScaling& scaling_;
    int observer_;
    std::optional<int> override_;
    int step_ = TextScale::defaultStep;
};

}  // namespace vividra
