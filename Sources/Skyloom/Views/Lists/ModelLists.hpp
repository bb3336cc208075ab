#pragma once
// The QML singleton `Lists`: the model's lists as list models that follow it by diff
// (`ListView { model: Lists.results }`). One instance per view context, owned by it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <map>
#include <memory>
#include <string>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Lists/ValueListModel.hpp"
#include "Skyloom/Views/Lists/WallpaperListModel.hpp"

class QQmlEngine;
class QJSEngine;

namespace vividra {

// One home rail as a row of `Lists.homeRails`; its wallpapers are `Lists.railItems(id)`.
class HomeRailValue {
    Q_GADGET
    QML_VALUE_TYPE(homeRail)
    Q_PROPERTY(QString railId READ railId CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    // Drawn as a heading and the category grid.
    Q_PROPERTY(bool isCategories READ isCategories CONSTANT)
    // Drawn with rank numbers.
    Q_PROPERTY(bool isPopular READ isPopular CONSTANT)
    Q_PROPERTY(QString librarySection READ librarySection CONSTANT)
    Q_PROPERTY(bool hasHeadingAction READ hasHeadingAction CONSTANT)

public:
    HomeRailValue() = default;
    explicit HomeRailValue(const HomeRailContent& content);
    QString railId() const { return railId_; }
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    bool isCategories() const { return isCategories_; }
    bool isPopular() const { return isPopular_; }
    QString librarySection() const { return librarySection_; }
    bool hasHeadingAction() const { return hasHeadingAction_; }
    bool operator==(const HomeRailValue&) const = default;

private:
    QString railId_, title_, subtitle_, librarySection_;
    bool isCategories_ = false;
    bool isPopular_ = false;
    bool hasHeadingAction_ = false;
};

// One playlist as a row of `Lists.playlists`: the record's fields and what its card shows.
class PlaylistRowValue {
    Q_GADGET
    QML_VALUE_TYPE(playlistRow)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QStringList wallpaperIDs READ wallpaperIDs CONSTANT)
    Q_PROPERTY(double interval READ interval CONSTANT)
    Q_PROPERTY(bool shuffle READ shuffle CONSTANT)
    // "3 wallpapers · every 300s".
    Q_PROPERTY(QString summary READ summary CONSTANT)
    // The poster of the first wallpaper when the model knows it; empty: the placeholder.
    Q_PROPERTY(QUrl posterURL READ posterURL CONSTANT)
    // The playlist automation plays this playlist.
    Q_PROPERTY(bool playing READ playing CONSTANT)
    // No wallpaper ids.
    Q_PROPERTY(bool empty READ empty CONSTANT)
    // "Delete “<name>”?".
    Q_PROPERTY(QString deleteTitle READ deleteTitle CONSTANT)

public:
    PlaylistRowValue() = default;
    PlaylistRowValue(const AppModel& model, const WallpaperPlaylist& playlist);
    QString id() const { return id_; }
    QString name() const { return name_; }
    QStringList wallpaperIDs() const { return wallpaperIDs_; }
    double interval() const { return interval_; }
    bool shuffle() const { return shuffle_; }
    QString summary() const { return summary_; }
    QUrl posterURL() const { return posterURL_; }
    bool playing() const { return playing_; }
    bool empty() const { return wallpaperIDs_.isEmpty(); }
    QString deleteTitle() const { return deleteTitle_; }
    bool operator==(const PlaylistRowValue&) const = default;

private:
    QString id_, name_, summary_, deleteTitle_;
    QStringList wallpaperIDs_;
    double interval_ = 0;
    bool shuffle_ = false;
    QUrl posterURL_;
    bool playing_ = false;
};

class ModelLists : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Lists)
    QML_SINGLETON
    Q_PROPERTY(vividra::WallpaperListModel* results READ results CONSTANT)
    Q_PROPERTY(vividra::WallpaperListModel* searchResults READ searchResults CONSTANT)
    Q_PROPERTY(vividra::WallpaperListModel* hero READ hero CONSTANT)
    Q_PROPERTY(vividra::WallpaperListModel* libraryItems READ libraryItems CONSTANT)
    Q_PROPERTY(vividra::ValueListModel* homeRails READ homeRails CONSTANT)
    Q_PROPERTY(vividra::ValueListModel* categories READ categories CONSTANT)
    Q_PROPERTY(vividra::ValueListModel* playlists READ playlists CONSTANT)
    Q_PROPERTY(vividra::ValueListModel* displays READ displays CONSTANT)

public:
    explicit ModelLists(AppModel& model, QObject* parent = nullptr);
    ~ModelLists() override;
    static ModelLists* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    WallpaperListModel* results() const { return results_; }
    WallpaperListModel* searchResults() const { return searchResults_; }
    WallpaperListModel* hero() const { return hero_; }
    WallpaperListModel* libraryItems() const { return libraryItems_; }
    ValueListModel* homeRails() const { return homeRails_; }
    ValueListModel* categories() const { return categories_; }
    ValueListModel* playlists() const { return playlists_; }
    ValueListModel* displays() const { return displays_; }
    // The wallpapers of one home rail (the same object for as long as the rail exists;
    // empty for an unknown id).
    Q_INVOKABLE vividra::WallpaperListModel* railItems(const QString& railID);

private:
    void followRails();
    WallpaperListModel* railModel(const std::string& id);
    void followPlaylists();

    AppModel& model_;
    WallpaperListModel* results_;
    WallpaperListModel* searchResults_;
    WallpaperListModel* hero_;
    WallpaperListModel* libraryItems_;
    ValueListModel* homeRails_;
    ValueListModel* categories_;
    ValueListModel* playlists_;
    ValueListModel* displays_;
    // The lists the model gives by value, kept here for the list models that show them.
    std::vector<Wallpaper> heroItems_;
    std::map<std::string, std::vector<Wallpaper>> railContents_;
    std::map<std::string, WallpaperListModel*> railItems_;
};

}  // namespace vividra
