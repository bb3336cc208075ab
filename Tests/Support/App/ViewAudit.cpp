// Checks of a shown window as a reader meets it.
#include "Support/App/ViewAudit.hpp"

#include <QFont>
#include <QImage>
#include <QMutex>
#include <QTextLayout>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>

namespace vividra::test {

namespace {

// Converts one sRGB channel (0 to 1) to linear light: values up to 0.04045 are divided by 12.92,
// larger ones go through the power curve, so 0.5 becomes (0.555 / 1.055)^2.4 ≈ 0.214.
double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Relative luminance from the linearised channels, 0 for black and 1 for white; the colour's alpha
// plays no part here, so `measure` blends before it asks.
double luminance(QColor colour) {
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// Only these three Quick text types are audited; any other item that draws letters is not
// collected.
bool isText(const QQuickItem* item) {
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// Multiplies the item's opacity by every ancestor's, so a text at 0.8 inside a parent at 0.5 is
// drawn at 0.4.
double effectiveOpacity(const QQuickItem* item) {
    double opacity = 1;
    for (; item != nullptr; item = item->parentItem()) opacity *= item->opacity();
    return opacity;
}

// Class names of QML-declared types begin with the type's name followed by "_QML", which
// `isSymbol` and `within` match as a prefix.
QString typeName(const QObject* object) {
    return QString::fromLatin1(object->metaObject()->className());
}

bool isSymbol(const QQuickItem* item) {
    return typeName(item).startsWith(QLatin1String("Symbol_QML"));
}

// Whether the item lies inside one of the QML types named.
bool within(const QQuickItem* item, const QStringList& types) {
    // Walks from the item itself up through every ancestor, so a text directly of a listed type
    // also counts.
    if (types.isEmpty()) return true;
    for (const QQuickItem* each = item; each != nullptr; each = each->parentItem()) {
        const QString name = typeName(each);
        for (const QString& type : types)
            if (name.startsWith(type + "_QML")) return true;
    }
    return false;
}

void collectTexts(QQuickItem* item, std::vector<QQuickItem*>& texts) {
    // A hidden or all but transparent item (opacity at most 0.01) cuts off its whole subtree,
    // while a text with only blank text is skipped but its children are still visited.
    if (!item->isVisible() || item->opacity() <= 0.01) return;
    if (isText(item) && !item->property("text").toString().trimmed().isEmpty()) texts.push_back(item);
    for (QQuickItem* child : item->childItems()) collectTexts(child, texts);
}

bool inside(const QQuickItem* item, const std::vector<QQuickItem*>& scopes) {
    // No scopes means the whole window is audited.
    if (scopes.empty()) return true;
    return std::any_of(scopes.begin(), scopes.end(),
                       [&](const QQuickItem* scope) { return scope == item || scope->isAncestorOf(item); });
}

QRectF sceneRect(const QQuickItem* item) {
    // The item's own rectangle in window coordinates; under a rotation or scale this is the
    // bounding rectangle of the mapped corners.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The part of the window where an item's own rectangle can show, past every clipping
// ancestor; a clipping view that scrolls along an axis does not count on that axis.
struct Shown {
    QRectF rect;
    QRectF hardClip;  // only the clips that cannot scroll away
};

// Starts from the item's rectangle cut to the window, then narrows it by each clipping item from
// the item itself upward. For a Flickable whose content is more than 1 px larger than it on an
// axis, the hard clip is opened to ±1e6 on that axis: a ListView 300 high with contentHeight 900
// narrows `hardClip` only on left and right, though `rect` is still cut on all sides.
Shown shownRect(const QQuickItem* item, const QQuickWindow& window) {
    const QRectF windowRect(0, 0, window.width(), window.height());
    Shown shown{sceneRect(item) & windowRect, windowRect};
    for (const QQuickItem* each = item; each != nullptr; each = each->parentItem()) {
        if (!each->clip()) continue;
        const QRectF clip = sceneRect(each);
        shown.rect &= clip;
        QRectF hard = clip;
        if (each->inherits("QQuickFlickable")) {
            if (each->property("contentWidth").toDouble() > each->width() + 1) {
                hard.setLeft(-1e6);
                hard.setRight(1e6);
            }
            if (each->property("contentHeight").toDouble() > each->height() + 1) {
                hard.setTop(-1e6);
                hard.setBottom(1e6);
            }
        }
        shown.hardClip &= hard;
    }
    return shown;
}

QString quoted(const QQuickItem* item) {
    QString text = item->property("text").toString().simplified();
    // Collapses whitespace, then keeps at most 40 characters: a longer text becomes its first 37
    // and "...".
    if (text.size() > 40) text = text.left(37) + "...";
    return "\"" + text + "\"";
}

double pixelSize(const QFont& font) {
    // A font given in points is taken at 4/3 pixels per point, so 18 pt counts as 24 px.
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3;
}

// Where a wrapped text breaks its lines, laid out as the text item lays it out.
void checkLineBreaks(const QQuickItem* item, const std::string& where, std::vector<std::string>& faults) {
    const int wrapMode = item->property("wrapMode").toInt();
    // Unwrapped texts and texts that wrapped to one line have no breaks to check.
    if (wrapMode == QTextOption::NoWrap || item->property("lineCount").toInt() < 2) return;
    // Rich text is skipped, as its markup would be laid out here as plain characters.
    if (item->property("textFormat").toInt() == 1 /* RichText */) return;
    QString text = item->property("text").toString();
    // Turns each newline into a forced line break for `QTextLayout`, so hard breaks are laid out
    // where the text item puts them.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFont font = item->property("font").value<QFont>();
    // The width the text item wraps into: its width less the left and right padding.
    const double width =
        item->width() - item->property("leftPadding").toDouble() - item->property("rightPadding").toDouble();
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(static_cast<QTextOption::WrapMode>(wrapMode));
    layout.setTextOption(option);
    layout.beginLayout();
    // Gives every line the same width, creating lines until the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(width);
    layout.endLayout();
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        // A line wider than the width by more than 1 px is one the wrap could not fit, such as a
        // single word too long for it.
        if (line.naturalTextWidth() > width + 1) {
            std::ostringstream fault;
            fault << where << ": " << quoted(item).toStdString() << " runs past its width (" << line.naturalTextWidth()
                  << " > " << width << ")";
            faults.push_back(fault.str());
        }
        const int start = line.textStart();
        // The first line and starts outside the text have no break before them. A break counts as
        // between words after a space, hyphen, slash or forced break, or before a space; "colour"
        // split into "col" and "our" has 'l' before 'o' and is reported with up to 12 characters
        // after the break.
        if (index == 0 || start <= 0 || start >= text.size()) continue;
        const QChar before = text.at(start - 1);
        const bool between = before.isSpace() || before == QLatin1Char('-') || before == QLatin1Char('/') ||
                             before == QChar::LineSeparator || text.at(start).isSpace();
        if (!between) {
            faults.push_back(where + ": " + quoted(item).toStdString() + " breaks inside a word, before \"" +
                             text.mid(start, 12).toStdString() + "\"");
        }
    }
}

// A one-line text wider than its box, neither elided nor wrapped: a fault where a clip
// that cannot scroll cuts it, or where it runs into what follows it.
void checkOverflow(const QQuickItem* item, const Shown& shown, const std::string& where,
                   std::vector<std::string>& faults) {
    // A field that takes no typing (a picker's shown choice) cuts what its box cannot hold.
    if (item->inherits("QQuickTextInput") && (item->property("readOnly").toBool() || !item->isEnabled())) {
        // The text's own width plus both paddings against the box, with 1 px of slack; such a
        // field gets no further checks.
        const double needed = item->property("contentWidth").toDouble() + item->property("leftPadding").toDouble() +
                              item->property("rightPadding").toDouble();
        if (needed > item->width() + 1) {
            std::ostringstream fault;
            fault << where << ": " << quoted(item).toStdString() << " is cut (" << needed << " wide in "
                  << item->width() << ")";
            faults.push_back(fault.str());
        }
        return;
    }
    if (!item->inherits("QQuickText")) return;
    if (item->property("wrapMode").toInt() != QTextOption::NoWrap) return;
    if (item->property("elide").toInt() != 3 /* ElideNone */) return;
    if (item->property("fontSizeMode").toInt() != 0 /* FixedSize: a fitting text shrinks */) return;
    // `implicitWidth` is the width the whole line needs; a box of zero or negative width is not
    // judged.
    const double natural = item->property("implicitWidth").toDouble();
    if (natural <= item->width() + 1 || item->width() <= 0) return;
    const QRectF box = sceneRect(item);
    // Places the full line as its alignment draws it: a right-aligned text 160 wide in a box from
    // x 50 to 150 starts at 150 - 160 = -10.
    const int alignment = item->property("effectiveHorizontalAlignment").toInt();
    double left = box.left();
    if (alignment & Qt::AlignRight) left = box.right() - natural;
    else if (alignment & Qt::AlignHCenter) left = box.center().x() - natural / 2;
    const QRectF drawn(left, box.top(), natural, box.height());
    std::ostringstream fault;
    fault << where << ": " << quoted(item).toStdString();
    // Any overflow reaching this point is a fault: "cut" when the drawn line passes a hard clip by
    // more than 1 px, otherwise "runs past its box".
    if (drawn.left() < shown.hardClip.left() - 1 || drawn.right() > shown.hardClip.right() + 1) {
        fault << " is cut (" << natural << " wide in a clip of " << shown.hardClip.width() << ")";
    } else {
        fault << " runs past its box (" << natural << " > " << item->width() << ")";
    }
    faults.push_back(fault.str());
}

bool sameColour(QColor first, QColor second) {
    // Each channel, alpha included, may differ by at most 2/255.
    const auto near = [](double a, double b) { return std::abs(a - b) <= 2.0 / 255; };
    return near(first.redF(), second.redF()) && near(first.greenF(), second.greenF()) &&
           near(first.blueF(), second.blueF()) && near(first.alphaF(), second.alphaF());
}

// The lower-quartile ratio and the number of glyph pixels found; both stay 0 when none are found.
struct Measure {
    double ratio = 0;
    int pixels = 0;
};

// The text's colour laid over the pixels behind each of its glyph pixels (those the text
// changes), the ratio at the lower quartile.
Measure measure(const QQuickItem* item, const QRectF& shown, const QImage& with, const QImage& without) {
    // The grabs are in device pixels: at a ratio of 2 a shown rectangle of 10 by 10 covers 20 by
    // 20 pixels; `toAlignedRect` rounds outward and the result is cut to the image.
    const double scale = with.devicePixelRatio();
    const QRect area = QRectF(shown.topLeft() * scale, shown.size() * scale).toAlignedRect() & with.rect();
    const QColor colour = item->property("color").value<QColor>();
    // The alpha the text colour is laid down with: its own alpha times every opacity above it.
    const double alpha = colour.alphaF() * effectiveOpacity(item);
    std::vector<double> ratios;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb drawn = with.pixel(x, y);
            const QRgb behind = without.pixel(x, y);
            const int difference = std::max({std::abs(qRed(drawn) - qRed(behind)),
                                             std::abs(qGreen(drawn) - qGreen(behind)),
                                             std::abs(qBlue(drawn) - qBlue(behind))});
            // Pixels no channel of which changes by more than 20 are treated as not belonging to
            // the glyphs.
            if (difference <= 20) continue;
            const QColor back(behind);
            // The front is the text's full colour blended at that alpha over the pixel behind, not
            // the grabbed pixel, so a faint anti-aliased edge counts the same as a solid stroke.
            const QColor front = QColor::fromRgbF(static_cast<float>(alpha * colour.redF() + (1 - alpha) * back.redF()),
                                                  static_cast<float>(alpha * colour.greenF() + (1 - alpha) * back.greenF()),
                                                  static_cast<float>(alpha * colour.blueF() + (1 - alpha) * back.blueF()));
            ratios.push_back(contrastRatio(front, back));
        }
    }
    if (ratios.empty()) return {};
    std::sort(ratios.begin(), ratios.end());
    // Index size / 4 of the ascending ratios: with 10 pixels it is the third lowest, so up to a
    // quarter of the glyph pixels may fall below the reported ratio.
    return {ratios[ratios.size() / 4], static_cast<int>(ratios.size())};
}

// State shared by the installed handler and `QmlWarningCatcher`; the lock guards it, as Qt may
// call the handler from any thread.
QMutex warningLock;
QStringList caughtWarnings;
QtMessageHandler previousHandler = nullptr;

// A warning counts as QML by its category, by a source file ending in ".qml", or by telltale text
// in the message itself.
bool fromQml(const QMessageLogContext& context, const QString& message) {
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    const QString file = QString::fromLatin1(context.file ? context.file : "");
    return category.startsWith("qt.qml") || category == "qml" || category == "js" || file.endsWith(".qml") ||
           message.contains(".qml:") || message.contains("DelegateModel") || message.contains("QML ");
}

// Only warnings and critical messages are collected, and the message is passed on to the handler
// that was installed before.
void catchWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type == QtWarningMsg || type == QtCriticalMsg) && fromQml(context, message)) {
        QMutexLocker locker(&warningLock);
        caughtWarnings << message;
    }
    if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

double contrastRatio(QColor first, QColor second) {
    const double a = luminance(first);
    const double b = luminance(second);
    // Adding 0.05 to both luminances bounds the ratio: black against white gives 1.05 / 0.05 = 21,
    // and any colour against itself gives 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TextAudit auditTexts(QQuickWindow& window, const std::string& where, const std::vector<QQuickItem*>& scopes,
                     const std::vector<FixedTextColour>& fixed) {
    // Lets pending polishes run, so the grabs and geometry below see the settled layout.
    QQuickTest::qWaitForPolish(&window);
    TextAudit audit;
    std::vector<QQuickItem*> texts;
    // Texts are collected before any is hidden, because `collectTexts` skips items at opacity 0.
    collectTexts(window.contentItem(), texts);
    const QImage with = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    std::vector<std::pair<QQuickItem*, double>> hidden;
    for (QQuickItem* text : texts) {
        hidden.emplace_back(text, text->opacity());
        // Hiding every collected text gives a second grab holding only what lies behind them; each
        // opacity is put back right after that grab.
        text->setOpacity(0);
    }
    const QImage without = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    for (const auto& [text, opacity] : hidden) text->setOpacity(opacity);

    for (QQuickItem* text : texts) {
        // A text of a disabled control; a picker's own field is disabled in a control that is not.
        const QQuickItem* holder = text->parentItem() ? text->parentItem() : text;
        if (!inside(text, scopes) || !holder->isEnabled() || isSymbol(text)) continue;
        const Shown shown = shownRect(text, window);
        // A text with under 2 px shown in either direction is scrolled or clipped out of sight and
        // is not judged.
        if (shown.rect.width() < 2 || shown.rect.height() < 2) continue;
        const std::string name = quoted(text).toStdString();
        // `truncated` is set by a text item that elides.
        if (text->property("truncated").toBool()) audit.faults.push_back(where + ": " + name + " is elided");
        checkOverflow(text, shown, where, audit.faults);
        // Only `Text` items are laid out again for line breaks; text inputs and edits are not.
        if (text->inherits("QQuickText")) checkLineBreaks(text, where, audit.faults);

        const Measure measured = measure(text, shown.rect, with, without);
        if (measured.pixels < 4) continue;  // covered, or drawn nowhere visible
        ++audit.measured;
        const QFont font = text->property("font").value<QFont>();
        // Large text is at least 24 px, or at least 18.6 px in bold; large text needs a ratio of
        // 3, any other 4.5.
        const bool large = pixelSize(font) >= 24 || (pixelSize(font) >= 18.6 && font.weight() >= QFont::Bold);
        const double needed = large ? 3.0 : 4.5;
        if (measured.ratio >= needed) continue;
        const QColor colour = text->property("color").value<QColor>();
        std::ostringstream line;
        // The ratio is reported rounded to two decimals.
        line << where << ": " << name << " in " << colour.name(QColor::HexArgb).toStdString() << " has contrast "
             << std::round(measured.ratio * 100) / 100 << " < " << needed;
        // A failing colour is recorded in `kept` with the fixed colour's name when it matches one
        // within the colour tolerance and lies inside one of its types; otherwise it is a fault.
        const auto kept = std::find_if(fixed.begin(), fixed.end(),
                                       [&](const FixedTextColour& each) {
            return sameColour(each.colour, colour) && within(text, each.within);
        });
        if (kept != fixed.end()) {
            audit.kept.push_back(line.str() + " (" + kept->name + ")");
        } else {
            audit.faults.push_back(line.str());
        }
    }
    return audit;
}

std::vector<std::string> auditLayering(QQuickWindow& window, QObject* popup, const std::string& where) {
    QQuickTest::qWaitForPolish(&window);
    std::vector<std::string> faults;
    // The popup is named in messages by its objectName, or by its class name when that is empty.
    const QString name = popup->objectName().isEmpty() ? QString::fromLatin1(popup->metaObject()->className())
                                                       : popup->objectName();
    // Without a visible background item there is nothing to compare, so this single fault is
    // returned.
    auto* panel = popup->property("background").value<QQuickItem*>();
    if (panel == nullptr || !panel->isVisible()) {
        faults.push_back(where + ": " + name.toStdString() + " shows no panel");
        return faults;
    }
    // Inside the rounded corners and an arrow's height.
    const QRectF rect = sceneRect(panel).adjusted(14, 14, -14, -14) & QRectF(0, 0, window.width(), window.height());
    // A panel no more than 28 px across in either direction leaves nothing inside the margins and
    // is passed without a fault.
    if (rect.isEmpty()) return faults;
    const QImage all = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    std::vector<std::pair<QQuickItem*, double>> hidden;
    // Hides each direct child of the content item except the overlay, so the second grab shows the
    // overlay alone; each opacity is restored after it.
    for (QQuickItem* child : window.contentItem()->childItems()) {
        if (child->inherits("QQuickOverlay")) continue;
        hidden.emplace_back(child, child->opacity());
        child->setOpacity(0);
    }
    const QImage alone = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    for (const auto& [child, opacity] : hidden) child->setOpacity(opacity);

    const double scale = all.devicePixelRatio();
    const QRect area = QRectF(rect.topLeft() * scale, rect.size() * scale).toAlignedRect() & all.rect();
    int differing = 0;
    QPoint first;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb a = all.pixel(x, y);
            const QRgb b = alone.pixel(x, y);
            // A pixel counts when any channel differs by more than 3; `first` is the first such
            // pixel row by row, in device pixels of the grab.
            if (std::abs(qRed(a) - qRed(b)) > 3 || std::abs(qGreen(a) - qGreen(b)) > 3 ||
                std::abs(qBlue(a) - qBlue(b)) > 3) {
                if (differing++ == 0) first = QPoint(x, y);
            }
        }
    }
    if (differing > 0) {
        std::ostringstream fault;
        fault << where << ": " << name.toStdString() << " lets the window show through or over it at " << differing
              << " pixels, first at " << first.x() << "," << first.y();
        faults.push_back(fault.str());
    }
    return faults;
}

// Popups are QObject children, not child items, so each item's QObject children are searched while
// the walk goes down through child items. Only the first popup of each class name is kept, giving
// one per QML type.
std::vector<QObject*> popupsUnder(QQuickItem* root) {
    std::vector<QObject*> popups;
    std::set<QByteArray> types;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        for (QObject* child : item->children()) {
            if (child->inherits("QQuickPopup") && types.insert(child->metaObject()->className()).second)
                popups.push_back(child);
        }
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    return popups;
}

QmlWarningCatcher::QmlWarningCatcher() {
    // Empties the shared list and installs the catching handler, keeping the one it replaces so
    // messages are still passed on.
    QMutexLocker locker(&warningLock);
    caughtWarnings.clear();
    previousHandler = qInstallMessageHandler(catchWarning);
}

QmlWarningCatcher::~QmlWarningCatcher() {
    // Puts the earlier handler back; the collected warnings stay until the next catcher is made.
    qInstallMessageHandler(previousHandler);
    QMutexLocker locker(&warningLock);
    previousHandler = nullptr;
}

QStringList QmlWarningCatcher::warnings() const {
    QMutexLocker locker(&warningLock);
    // Returns a copy taken under the lock.
    return caughtWarnings;
}

}  // namespace vividra::test
