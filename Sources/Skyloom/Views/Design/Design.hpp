/*
 * Turns the rows of the `designTokens` table into `QColor`s for QML. `Design` subscribes to
 * `platform::Appearance`; on each notification it maps the look to one of four variants and, only
 * when that variant differs, emits `lookChanged`. Each token getter then reads the table column of
 * the stored variant. `OnMediaColors` and `NamedColorSet` are value gadgets built anew on each
 * read. `onMedia` and `modalDim` ignore the variant, so they are declared constant.
 */
#pragma once
// The QML singleton `Design`: the colour tokens of the current look (the appearance's
// override, else the desktop's), the fixed colours over media (`Design.onMedia`) and the
// modal dim. Every token property changes together when the look changes.

#include <QColor>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

#include "Skyloom/Platform/Appearance.hpp"
#include "Skyloom/Views/Design/DesignTokens.hpp"

class QQmlEngine;
class QJSEngine;

namespace vividra {

// Takes each channel as a fraction from 0 to 1.
QColor qtColor(const designTokens::Rgba& color);

// `Design.onMedia`: the same in every look.
class OnMediaColors {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QColor text MEMBER text CONSTANT)
    Q_PROPERTY(QColor secondaryText MEMBER secondaryText CONSTANT)
    Q_PROPERTY(QColor mutedText MEMBER mutedText CONSTANT)
    Q_PROPERTY(QColor faintText MEMBER faintText CONSTANT)
    Q_PROPERTY(QColor favorite MEMBER favorite CONSTANT)
    Q_PROPERTY(QColor controlFill MEMBER controlFill CONSTANT)
    Q_PROPERTY(QColor placeholder MEMBER placeholder CONSTANT)
    Q_PROPERTY(QColor controlSurface MEMBER controlSurface CONSTANT)
    Q_PROPERTY(QColor controlLabel MEMBER controlLabel CONSTANT)
    Q_PROPERTY(QColor selectedRing MEMBER selectedRing CONSTANT)
    Q_PROPERTY(QColor hoverRing MEMBER hoverRing CONSTANT)
    Q_PROPERTY(QColor idleRing MEMBER idleRing CONSTANT)
    Q_PROPERTY(QColor titleShade MEMBER titleShade CONSTANT)

public:
    // `Design::onMedia` fills these fields by position, so their order must match the order of
    // values it passes.
    QColor text, secondaryText, mutedText, faintText, favorite, controlFill, placeholder, controlSurface,
        controlLabel, selectedRing, hoverRing, idleRing, titleShade;
};

// `Design.named`: the platform's named colours in the current look (`Design.named.indigo`).
class NamedColorSet {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QColor red MEMBER red CONSTANT)
    Q_PROPERTY(QColor orange MEMBER orange CONSTANT)
    Q_PROPERTY(QColor yellow MEMBER yellow CONSTANT)
    Q_PROPERTY(QColor green MEMBER green CONSTANT)
    Q_PROPERTY(QColor mint MEMBER mint CONSTANT)
    Q_PROPERTY(QColor teal MEMBER teal CONSTANT)
    Q_PROPERTY(QColor cyan MEMBER cyan CONSTANT)
    Q_PROPERTY(QColor blue MEMBER blue CONSTANT)
    Q_PROPERTY(QColor indigo MEMBER indigo CONSTANT)
    Q_PROPERTY(QColor purple MEMBER purple CONSTANT)
    Q_PROPERTY(QColor pink MEMBER pink CONSTANT)
    Q_PROPERTY(QColor brown MEMBER brown CONSTANT)
    Q_PROPERTY(QColor gray MEMBER gray CONSTANT)

public:
    // `Design::named` fills these by position as well, from red to gray.
    QColor red, orange, yellow, green, mint, teal, cyan, blue, indigo, purple, pink, brown, gray;
    // Compares all thirteen colours.
    bool operator==(const NamedColorSet&) const = default;
};

// `backgroundColor` uses the same getter as `background`, so the two names always agree.
class Design : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background NOTIFY lookChanged)
    Q_PROPERTY(QColor backgroundColor READ background NOTIFY lookChanged)
    Q_PROPERTY(QColor panel READ panel NOTIFY lookChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY lookChanged)
    Q_PROPERTY(QColor border READ border NOTIFY lookChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY lookChanged)
    Q_PROPERTY(QColor muted READ muted NOTIFY lookChanged)
    Q_PROPERTY(QColor faint READ faint NOTIFY lookChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY lookChanged)
    Q_PROPERTY(QColor selectedFill READ selectedFill NOTIFY lookChanged)
    Q_PROPERTY(QColor selectedText READ selectedText NOTIFY lookChanged)
    Q_PROPERTY(QColor favorite READ favorite NOTIFY lookChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY lookChanged)
    Q_PROPERTY(QColor modalDim READ modalDim CONSTANT)
    Q_PROPERTY(vividra::OnMediaColors onMedia READ onMedia CONSTANT)
    Q_PROPERTY(vividra::NamedColorSet named READ named NOTIFY lookChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY lookChanged)
    Q_PROPERTY(bool highContrast READ highContrast NOTIFY lookChanged)

public:
    // Follows `appearance`, which must outlive it.
    explicit Design(platform::Appearance& appearance, QObject* parent = nullptr);
    ~Design() override;
    // The instance of the engine's view context.
    static Design* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // Reads the token's column for the stored variant.
    QColor color(designTokens::Token token) const;
    designTokens::Variant variant() const { return variant_; }

    QColor background() const { return color(designTokens::Token::background); }
    QColor panel() const { return color(designTokens::Token::panel); }
    QColor surface() const { return color(designTokens::Token::surface); }
    QColor border() const { return color(designTokens::Token::border); }
    QColor primary() const { return color(designTokens::Token::primary); }
    QColor muted() const { return color(designTokens::Token::muted); }
    QColor faint() const { return color(designTokens::Token::faint); }
    QColor accent() const { return color(designTokens::Token::accent); }
    QColor selectedFill() const { return color(designTokens::Token::selectedFill); }
    QColor selectedText() const { return color(designTokens::Token::selectedText); }
    QColor favorite() const { return color(designTokens::Token::favorite); }
    QColor separator() const { return color(designTokens::Token::separator); }
    QColor modalDim() const;
    OnMediaColors onMedia() const;
    NamedColorSet named() const;
    bool dark() const;
    bool highContrast() const;

signals:
    // Tells every look-dependent property at once, because they all read the same `variant_`.
    void lookChanged();

private:
    void follow();

    // Held by reference, so the appearance must outlive this object, as the constructor comment
    // requires.
    platform::Appearance& appearance_;
    // The id returned by `observe`, which the destructor uses to unregister.
    int observer_;
    // The variant last computed from the look; `follow` replaces it only when it changes.
    designTokens::Variant variant_;
};

}  // namespace vividra
