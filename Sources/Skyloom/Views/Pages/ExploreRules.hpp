#pragma once
// What the Explore page and its filter chips show for a browse query (filtered or not,
// the results heading, the two count lines, whether "Clear" is offered) as plain
// functions, and `ExploreSummary`, the same values following the model for QML.

#include <QLocale>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "WallpaperCore/Search/CatalogQuery.hpp"

namespace vividra {

class AppModel;

namespace exploreView {

// The heading of a filtered query that names no category, monochrome or lock-screen.
inline constexpr std::string_view generalTitle = "Wallpapers";

// Whether the query narrows the collection: a category, a resolution other than "All",
// monochrome, lock-screen or any text at all (blanks count). The sort never does.
bool filtered(const CatalogQuery& query);
// The results heading of a filtered query: the category's name from the name table, else
// "Monochrome", else "Lockscreen Collection", else `generalTitle`.
std::string filterTitle(const CatalogQuery& query);
// "<count> original wallpapers, ready to explore" and "<count> wallpapers", the count in
// the locale's digit grouping.
QString catalogSubtitle(std::int64_t count, const QLocale& locale = QLocale());
QString resultsSubtitle(std::int64_t count, const QLocale& locale = QLocale());
// The header's poster among the resources.
std::filesystem::path headerPoster(const std::filesystem::path& resourceRoot);

}  // namespace exploreView

namespace filterChips {

// Whether the chip "Clear" is offered: a category, a resolution other than "All",
// monochrome or lock-screen. Text and sort alone do not offer it (though it resets both).
bool showsClear(const CatalogQuery& query);
// The resolution chips' titles: the raw values of every filter but "All", in order.
QStringList resolutionTitles();

}  // namespace filterChips

// The page's values for the model's current query, results and catalogue:
// `ExploreSummary { id: summary }`, then `summary.filtered`, `summary.filterTitle`, …
class ExploreSummary : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool filtered READ filtered NOTIFY changed)
    Q_PROPERTY(QString filterTitle READ filterTitle NOTIFY changed)
    Q_PROPERTY(bool showsClear READ showsClear NOTIFY changed)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY changed)
    Q_PROPERTY(QString catalogSubtitle READ catalogSubtitle NOTIFY changed)
    Q_PROPERTY(QString resultsSubtitle READ resultsSubtitle NOTIFY changed)
    Q_PROPERTY(QUrl headerPoster READ headerPoster NOTIFY changed)
    Q_PROPERTY(QStringList resolutionTitles READ resolutionTitles CONSTANT)
    // The sort picker's options: the raw values of every sort, in order.
    Q_PROPERTY(QStringList sortTitles READ sortTitles CONSTANT)

public:
    explicit ExploreSummary(QObject* parent = nullptr);

    bool filtered() const { return filtered_; }
    QString filterTitle() const { return filterTitle_; }
    bool showsClear() const { return showsClear_; }
    int resultCount() const { return resultCount_; }
    QString catalogSubtitle() const { return catalogSubtitle_; }
    QString resultsSubtitle() const { return resultsSubtitle_; }
    QUrl headerPoster() const { return headerPoster_; }
    QStringList resolutionTitles() const { return filterChips::resolutionTitles(); }
    QStringList sortTitles() const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();

private:
    void refresh();

    AppModel* model_ = nullptr;
    bool filtered_ = false;
    QString filterTitle_;
    bool showsClear_ = false;
    int resultCount_ = 0;
    QString catalogSubtitle_;
    QString resultsSubtitle_;
    QUrl headerPoster_;
};

}  // namespace vividra
