// What the Library page and its playlist cards show.
#include "Skyloom/Views/Library/LibraryRules.hpp"

#include <QQmlEngine>

#include <cmath>
#include <limits>
#include <tuple>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"
#include "WallpaperCore/Support/RawValue.hpp"

namespace vividra {
namespace {

// Copies exactly the view's bytes as UTF-8, so the view needs no terminating null.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

}  // namespace

// Each text is built once as a static and returned by reference, so the reference stays valid for
// the program's life; its views point at string literals.
const libraryView::SectionText& libraryView::sectionText(LibrarySection section) {
    static constexpr std::string_view otherSymbol = "photo.on.rectangle.angled";
    static const SectionText saved{"Saved Wallpapers", "heart", "Save something beautiful",
                                   "Tap the heart on any wallpaper to keep it here."};
    static const SectionText downloaded{
        "Downloaded Wallpapers", otherSymbol, "Build your offline collection",
        "Connect your offline library in Settings, or apply a wallpaper to download it."};
    static const SectionText imports{"Your Imported Wallpapers", otherSymbol, "Make it your own",
                                     "Bring your own videos and images. Drag files here or choose Import.", true};
    static const SectionText recent{"Recently Used Wallpapers", otherSymbol, "Your next desktop starts here",
                                    "The wallpapers you apply will appear here."};
    switch (section) {
    case LibrarySection::saved: return saved;
    case LibrarySection::downloaded: return downloaded;
    case LibrarySection::imports: return imports;
    case LibrarySection::recent: return recent;
    }
    // Reached only for a value outside the four sections, which then shows the saved section's
    // text.
    return saved;
}

// For example, 1 gives "1 wallpaper in your collection" and 1234 in an English locale "1,234
// wallpapers in your collection"; a negative count takes the plural.
QString libraryView::librarySubtitle(std::int64_t count, const QLocale& locale) {
    if (count == 0) return QStringLiteral("Nothing here yet");
    return locale.toString(static_cast<qlonglong>(count)) + QStringLiteral(" wallpaper") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" in your collection");
}

// Range checks come before the cast because casting an out-of-range double is undefined;
// infinities are caught by them too. The cast truncates toward zero: 2.9 gives 2 and −2.9 gives
// −2. −2^63 itself fits, so only values below it saturate.
std::int64_t playlistCard::wholeSeconds(double interval) {
    using Limits = std::numeric_limits<std::int64_t>;
    if (std::isnan(interval)) return 0;
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    constexpr double beyond = 9223372036854775808.0;
    if (interval >= beyond) return Limits::max();
    if (interval < -beyond) return Limits::min();
    return static_cast<std::int64_t>(interval);
}

// For example, 1 and 30.7 give "1 wallpaper · every 30s"; the three values are filled in one `arg`
// call, so a "%" inside a substituted value is not read again.
QString playlistCard::summary(std::size_t count, double interval) {
    return QStringLiteral("%1 wallpaper%2 \u00B7 every %3s")
        .arg(QString::number(static_cast<qulonglong>(count)), count == 1 ? QString() : QStringLiteral("s"),
             QString::number(static_cast<qlonglong>(wholeSeconds(interval))));
}

QString playlistCard::deleteTitle(const QString& name) {
    return QStringLiteral("Delete \u201C%1\u201D?").arg(name);
}

// A matching active playlist under another automation mode counts as not playing.
bool playlistCard::playing(const PersistentState& state, const std::string& playlistID) {
    return state.automation == AutomationMode::playlist && state.activePlaylist == playlistID;
}

LibrarySummary::LibrarySummary(QObject* parent) : QObject(parent) {}

// The titles follow the order of the raw-value table of `LibrarySection`.
QStringList LibrarySummary::sectionTitles() const {
    QStringList titles;
    for (const auto& [section, raw] : RawValues<LibrarySection>::table) titles.append(text(raw));
    return titles;
}

// The model is looked up here and not in the constructor, because `qmlEngine(this)` gives an
// engine only once the object has its QML context. The first `refresh()` fills the values before
// any signal arrives.
void LibrarySummary::componentComplete() {
    model_ = &ViewContext::of(qmlEngine(this)).model();
    for (const auto signal : {&AppModel::librarySectionChanged, &AppModel::libraryItemsChanged})
        connect(model_, signal, this, &LibrarySummary::refresh);
    refresh();
}

// Builds all seven values, compares them with the held ones as one tuple, and emits a single
// `changed` only when any differ, so every property shares one notification.
void LibrarySummary::refresh() {
    const auto& section = libraryView::sectionText(model_->librarySection());
    const int count = static_cast<int>(model_->libraryItems().size());
    const auto values = std::tuple(text(section.heading), libraryView::librarySubtitle(count), count,
                                   text(section.emptySymbol), text(section.emptyTitle),
                                   text(section.emptySubtitle), section.importButton);
    // A tuple of references to the members, so the comparison reads them and the assignment writes
    // all seven at once.
    auto held = std::tie(heading_, subtitle_, count_, emptySymbol_, emptyTitle_, emptySubtitle_, importButton_);
    if (held == values) return;
    held = values;
    emit changed();
}

}  // namespace vividra
