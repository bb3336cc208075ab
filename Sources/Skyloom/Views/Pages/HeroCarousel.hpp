#pragma once
// The home page's hero carousel: which featured wallpaper the hero shows and which
// thumbnail carries the ring, read from the model's `heroIndex`, and the carousel's
// timer, which fires every 10 s on the model's scheduler and moves the hero on while
// nothing holds it back (`heroCarousel::next`). Firings that are held back are dropped.

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <memory>
#include <optional>

#include "Platform/Time/Scheduler.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra {

class AppModel;

class HeroCarousel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Whether the pointer is over the page (rails included): the carousel stays then.
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    // Milliseconds between firings; a change starts the period anew.
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    // The number of featured wallpapers.
    Q_PROPERTY(int count READ count NOTIFY heroChanged)
    // The position of the wallpaper shown (the model's index modulo the count), -1: none.
    Q_PROPERTY(int shownIndex READ shownIndex NOTIFY heroChanged)
    // The thumbnail with the ring, -1: none.
    Q_PROPERTY(int ringedIndex READ ringedIndex NOTIFY heroChanged)
    // The hero's id, empty while nothing is featured.
    Q_PROPERTY(QString heroId READ heroId NOTIFY heroIdChanged)
    // The hero as a list of one (empty while nothing is featured), replaced only when the
    // hero's id changes: the model of what is made anew per hero (its media).
    Q_PROPERTY(QVariantList heroEntries READ heroEntries NOTIFY heroIdChanged)
    // The hero (`wallpaper` value), undefined while nothing is featured.
    Q_PROPERTY(QVariant hero READ heroValue NOTIFY heroChanged)
    // The user saved the hero.
    Q_PROPERTY(bool favorite READ favorite NOTIFY favoriteChanged)

public:
    static constexpr std::chrono::milliseconds defaultInterval{10'000};

    explicit HeroCarousel(QObject* parent = nullptr);
    // Outside QML: follows `model` and starts the timer at once.
    explicit HeroCarousel(AppModel& model, QObject* parent = nullptr);
    ~HeroCarousel() override;

    bool hovered() const { return hovered_; }
    void setHovered(bool hovered);
    int interval() const { return static_cast<int>(interval_.count()); }
    void setInterval(int milliseconds);
    int count() const { return count_; }
    int shownIndex() const { return shownIndex_; }
    int ringedIndex() const { return ringedIndex_; }
    QString heroId() const;
    QVariant heroValue() const;
    QVariantList heroEntries() const;
    const std::optional<Wallpaper>& hero() const { return hero_; }
    bool favorite() const { return favorite_; }

    // A thumbnail: shows the featured wallpaper at `position` at once.
    Q_INVOKABLE void select(int position);
    // "View Wallpaper": opens the hero's detail page.
    Q_INVOKABLE void openHero();
    // The heart: saves the hero, or forgets it when it is saved.
    Q_INVOKABLE void toggleFavorite();
    // One firing of the timer: moves the hero on unless a fact holds it back; true when it
    // wrote the next position.
    bool fire();

    // Follows the model from the start, so that the page lays itself out for the hero it
    // shows at once.
    void classBegin() override;
    void componentComplete() override {}

signals:
    void hoveredChanged();
    void intervalChanged();
    void heroChanged();
    void heroIdChanged();
    void favoriteChanged();
    // Each firing, held back or not.
    void fired(bool advanced);

private:
    void follow(AppModel& model);
    void refresh();
    void refreshFavorite();
    void arm();

    AppModel* model_ = nullptr;
    std::chrono::milliseconds interval_ = defaultInterval;
    std::shared_ptr<platform::ScheduledWork> pending_;
    bool hovered_ = false;
    int count_ = 0;
    int shownIndex_ = -1;
    int ringedIndex_ = -1;
    std::optional<Wallpaper> hero_;
    bool favorite_ = false;
};

}  // namespace vividra
