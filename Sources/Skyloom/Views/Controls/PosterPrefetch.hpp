#pragma once
// The poster prefetch of a card grid: `PosterPrefetch { items: grid.items }` hands the
// first 48 wallpapers of its list to the model's background poster queue when it is made
// and again whenever the list's identity ("count-firstKey-lastKey") changes; a change
// between the ends starts none. With `byCount` the identity is the count alone (the home
// page's featured wallpapers). A run on a shown page waits for the page's next frame.
// `result` is the number of wallpapers handed in the last run.

#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include "Skyloom/Views/Lists/WallpaperListModel.hpp"
#include "Skyloom/Views/Support/ViewTask.hpp"

namespace vividra {

class PosterPrefetch : public ViewTask {
    Q_OBJECT
    QML_ELEMENT
    // A wallpaper list (`Lists.results`); any other object counts as none.
    Q_PROPERTY(QObject* items READ items WRITE setItems NOTIFY itemsChanged)
    // The identity is the number of wallpapers alone: a change that keeps it starts none.
    Q_PROPERTY(bool byCount READ byCount WRITE setByCount NOTIFY byCountChanged)
    Q_PROPERTY(QString identity READ identity NOTIFY keyChanged)

public:
    explicit PosterPrefetch(QObject* parent = nullptr);

    QObject* items() const { return items_; }
    void setItems(QObject* items);
    bool byCount() const { return byCount_; }
    void setByCount(bool byCount);
    QString identity() const { return key().toString(); }

signals:
    void itemsChanged();
    void byCountChanged();

protected:
    QCoro::Task<QVariant> perform(QVariant key, std::stop_token stop) override;

private:
    void followIdentity();
    // Once the list's change is over (a reorder comes as many moves).
    void followIdentityLater();

    QPointer<WallpaperListModel> items_;
    bool followPending_ = false;
    bool byCount_ = false;
};

}  // namespace vividra
