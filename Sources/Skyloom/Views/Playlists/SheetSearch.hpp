#pragma once
// The search of the playlist sheets and the wallpaper picker: `SheetSearch { text: ... }`
// is a view task keyed by the text. Each change stops the running search; a text that is
// not empty waits 120 ms on the model's scheduler (monotonic), the empty text not at all,
// and a search that was stopped meanwhile writes nothing. Then the model's picker list
// for the text fills `items`, updated by diff so the grid keeps its cards; `marked` names
// the ids whose rows carry `selected`, refreshed at each change of it.

#include <QString>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <vector>

#include "Skyloom/Views/Lists/WallpaperListModel.hpp"
#include "Skyloom/Views/Support/ViewTask.hpp"

namespace vividra {

class SheetSearch : public ViewTask {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY keyChanged)
    Q_PROPERTY(QStringList marked READ marked WRITE setMarked NOTIFY markedChanged)
    // Empty until the first search; made once the engine is known.
    Q_PROPERTY(vividra::WallpaperListModel* items READ items NOTIFY itemsChanged)

public:
    // How long a text must stay unchanged before it is searched.
    static constexpr std::chrono::milliseconds pause{120};

    explicit SheetSearch(QObject* parent = nullptr);

    QString text() const { return key().toString(); }
    void setText(const QString& text) { setKey(text); }
    QStringList marked() const { return marked_; }
    void setMarked(const QStringList& ids);
    WallpaperListModel* items() const { return items_; }

    void classBegin() override;

signals:
    void itemsChanged();
    void markedChanged();

protected:
    QCoro::Task<QVariant> perform(QVariant key, std::stop_token stop) override;

private:
    AppModel* model_ = nullptr;
    std::vector<Wallpaper> found_;
    QStringList marked_;
    WallpaperListModel* items_ = nullptr;
};

}  // namespace vividra
