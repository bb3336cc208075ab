// What the Explore page and its filter chips show for a browse query.
#include "Skyloom/Views/Pages/ExploreRules.hpp"

#include <QQmlEngine>

#include <tuple>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

bool exploreView::filtered(const CatalogQuery& query) {
    // Any text counts, including blanks; the sort is not part of the test.
    return query.category.has_value() || query.resolution != ResolutionFilter::all || query.monochrome ||
           query.lockscreen || !query.text.empty();
}

std::string exploreView::filterTitle(const CatalogQuery& query) {
    // A category missing from the name table falls through to the checks below; an unknown
    // category with monochrome set gives "Monochrome".
    if (query.category) {
        const auto& names = Wallpaper::categoryNames();
        if (const auto found = names.find(*query.category); found != names.end()) return found->second;
    }
    if (query.monochrome) return "Monochrome";
    if (query.lockscreen) return "Lockscreen Collection";
    return std::string(generalTitle);
}

QString exploreView::catalogSubtitle(std::int64_t count, const QLocale& locale) {
    // The count uses the locale's digit grouping; in an English locale, 12345 gives "12,345
    // original wallpapers, ready to explore".
    return locale.toString(static_cast<qlonglong>(count)) + QStringLiteral(" original wallpapers, ready to explore");
}

QString exploreView::resultsSubtitle(std::int64_t count, const QLocale& locale) {
    return locale.toString(static_cast<qlonglong>(count)) + QStringLiteral(" wallpapers");
}

std::filesystem::path exploreView::headerPoster(const std::filesystem::path& resourceRoot) {
    // A fixed file under the resources' Posters folder; its existence is not checked.
    return resourceRoot / "Posters" / "838876716275324.webp";
}

bool filterChips::showsClear(const CatalogQuery& query) {
    // The same test as `filtered` but without the text.
    return query.category.has_value() || query.resolution != ResolutionFilter::all || query.monochrome ||
           query.lockscreen;
}

QStringList filterChips::resolutionTitles() {
    QStringList titles;
    for (const ResolutionFilter filter : ResolutionFilter::allCases()) {
        // The titles keep the order of allCases, with only the "All" filter left out.
        if (filter != ResolutionFilter::all) titles.append(QString::fromUtf8(filter.rawValue()));
    }
    return titles;
}

ExploreSummary::ExploreSummary(QObject* parent) : QObject(parent) {}

QStringList ExploreSummary::sortTitles() const {
    QStringList titles;
    for (const WallpaperSort sort : WallpaperSort::allCases()) titles.append(QString::fromUtf8(sort.rawValue()));
    return titles;
}

void ExploreSummary::componentComplete() {
    // The model is taken from the engine's ViewContext here, and refresh is connected only after
    // model_ is set.
    model_ = &ViewContext::of(qmlEngine(this)).model();
    for (const auto signal : {&AppModel::queryChanged, &AppModel::resultsChanged, &AppModel::catalogWallpapersChanged})
        connect(model_, signal, this, &ExploreSummary::refresh);
    refresh();
}

void ExploreSummary::refresh() {
    const CatalogQuery& query = model_->query();
    // The results count is narrowed to int for the property.
    const int resultCount = static_cast<int>(model_->results().size());
    // Every value is computed with the default locale, then packed into one tuple and compared
    // against a tie of the members.
    const auto values = std::tuple(
        exploreView::filtered(query), QString::fromStdString(exploreView::filterTitle(query)),
        filterChips::showsClear(query), resultCount,
        exploreView::catalogSubtitle(static_cast<std::int64_t>(model_->catalog().size())),
        exploreView::resultsSubtitle(resultCount),
        QUrl::fromLocalFile(QString::fromStdString(exploreView::headerPoster(model_->resourceRoot()).string())));
    auto held = std::tie(filtered_, filterTitle_, showsClear_, resultCount_, catalogSubtitle_, resultsSubtitle_,
                         headerPoster_);
    // When any value differs, assigning through the tie writes all members at once, and a single
    // `changed` signal follows.
    if (held == values) return;
    held = values;
    emit changed();
}

}  // namespace vividra
