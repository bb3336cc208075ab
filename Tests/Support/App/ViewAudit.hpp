#pragma once
// Checks of a shown window as a reader meets it: each visible text's contrast measured on
// the rendered pixels, labels elided, cut or broken inside a word, popups drawn on top and
// opaque, and the QML warnings printed meanwhile.

#include <QColor>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <string>
#include <vector>

namespace vividra::test {

// The WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(QColor first, QColor second);

// A text colour kept although it may fail the ratio, as the look's design fixes it.
struct FixedTextColour {
    QColor colour;
    std::string name;
    // QML type names (their start) of which the text must lie inside one for the colour to
    // be kept, as colours for text over media are; empty: anywhere.
    QStringList within = {};
};

struct TextAudit {
    // One line per fault: "<where>: "<text>" <what>".
    std::vector<std::string> faults;
    // Texts of a fixed colour under the ratio, one line each, for the record.
    std::vector<std::string> kept;
    // How many texts were measured.
    int measured = 0;
};

// Checks every visible text under the window's content (only those inside `scopes` when
// any are given): its lower-quartile contrast against the pixels behind it (the window
// grabbed with every text hidden) is at least 4.5, or 3 for large text; it is not elided,
// not cut by a clipping parent that cannot scroll, and a wrapped text breaks only between
// words and stays inside its width. Texts of a disabled control and symbols (icon-font
// glyphs, of the QML type "Symbol") are left out.
TextAudit auditTexts(QQuickWindow& window, const std::string& where, const std::vector<QQuickItem*>& scopes = {},
                     const std::vector<FixedTextColour>& fixed = {});

// Whether the open `popup` is the topmost thing where it lies and opaque: its panel's
// pixels are the same with everything but the window's overlay hidden. Returns the faults.
std::vector<std::string> auditLayering(QQuickWindow& window, QObject* popup, const std::string& where);

// The popups (Controls `Popup` and its kinds) declared under `root`, one of each QML
// type, in the order met.
std::vector<QObject*> popupsUnder(QQuickItem* root);

// Collects the warnings Qt prints while it lives that come from QML (the engine, views,
// bindings, delegate models); they still reach standard error.
class QmlWarningCatcher {
public:
    QmlWarningCatcher();
    ~QmlWarningCatcher();
    QmlWarningCatcher(const QmlWarningCatcher&) = delete;
    QmlWarningCatcher& operator=(const QmlWarningCatcher&) = delete;

    QStringList warnings() const;
};

}  // namespace vividra::test
