#pragma once
// What the Library page and its playlist cards show, as plain functions (the collection's
// heading, count line and empty state per section; a playlist card's summary, its delete
// question and whether it plays), and `LibrarySummary`, the page's values following the model.

#include <QLocale>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Skyloom/Model/ModelTypes.hpp"
#include "WallpaperCore/Records/PersistentState.hpp"

namespace vividra {

class AppModel;

namespace libraryView {

// The wallpaper whose playing preview is the create-playlist card's backdrop.
inline constexpr std::string_view createCardWallpaperID = "652146228183262";

// What the collection shows for one section: its heading, and the empty state (with the
// import button in the imports section only) while the section lists nothing.
struct SectionText {
    std::string_view heading;
    std::string_view emptySymbol;
    std::string_view emptyTitle;
    std::string_view emptySubtitle;
    bool importButton = false;
};
const SectionText& sectionText(LibrarySection section);

// "Nothing here yet" for none; else the count in the locale's digit grouping, then
// " wallpaper" ("s" unless exactly one) and " in your collection".
QString librarySubtitle(std::int64_t count, const QLocale& locale = QLocale());

}  // namespace libraryView

namespace playlistCard {

// The interval's whole seconds, the fraction dropped; a value beyond the 64-bit range
// saturates at its end and a value that is no number is 0.
std::int64_t wholeSeconds(double interval);
// "<count> wallpaper(s) · every <seconds>s".
QString summary(std::size_t count, double interval);
// "Delete “<name>”?", the name verbatim (a "%2" inside it stays as it is).
QString deleteTitle(const QString& name);
// Whether the state plays this playlist: the playlist automation with this playlist active.
bool playing(const PersistentState& state, const std::string& playlistID);

}  // namespace playlistCard

// The collection's values for the model's section and its list:
// `LibrarySummary { id: summary }`, then `summary.heading`, `summary.subtitle`, …
class LibrarySummary : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptySubtitle READ emptySubtitle NOTIFY changed)
    Q_PROPERTY(bool importButton READ importButton NOTIFY changed)
    // The chips' titles: the sections' raw values, in order.
    Q_PROPERTY(QStringList sectionTitles READ sectionTitles CONSTANT)
    Q_PROPERTY(QString createCardWallpaperID READ createCardWallpaperID CONSTANT)

public:
    explicit LibrarySummary(QObject* parent = nullptr);

    QString heading() const { return heading_; }
    QString subtitle() const { return subtitle_; }
    int count() const { return count_; }
    QString emptySymbol() const { return emptySymbol_; }
    QString emptyTitle() const { return emptyTitle_; }
    QString emptySubtitle() const { return emptySubtitle_; }
    bool importButton() const { return importButton_; }
    QStringList sectionTitles() const;
    QString createCardWallpaperID() const { return QString::fromUtf8(libraryView::createCardWallpaperID); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();

private:
    void refresh();

    AppModel* model_ = nullptr;
    QString heading_;
    QString subtitle_;
    int count_ = 0;
    QString emptySymbol_;
    QString emptyTitle_;
    QString emptySubtitle_;
    bool importButton_ = false;
};

}  // namespace vividra
