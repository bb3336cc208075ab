#pragma once
// What the settings window shows of the model, for its QML: the header's version line
// and icon, the update row, the menu-bar setting (read and written in place in the
// state's settings), the Home Page card's rows as a list model keyed by rail id, so
// that a moved row keeps its delegate, and the Downloads card's texts, limit choices and
// actions, with the reclaim confirmation's texts. `SettingsFacts { }` follows the model
// from `classBegin`; one `changed` signal, sent only when a value changed.

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "Skyloom/Views/Lists/ValueListModel.hpp"
#include "Skyloom/Views/Settings/SettingsRules.hpp"

namespace vividra {

class AppModel;

// One row of the Home Page card.
class HomePageRowValue {
    Q_GADGET
    QML_VALUE_TYPE(homePageRow)
    Q_PROPERTY(QString railId READ railId CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)
    // Its switch: the rail is not hidden.
    Q_PROPERTY(bool shown READ shown CONSTANT)
    Q_PROPERTY(bool canMoveUp READ canMoveUp CONSTANT)
    Q_PROPERTY(bool canMoveDown READ canMoveDown CONSTANT)
    // The move buttons' accessible names.
    Q_PROPERTY(QString upLabel READ upLabel CONSTANT)
    Q_PROPERTY(QString downLabel READ downLabel CONSTANT)

public:
    HomePageRowValue() = default;
    explicit HomePageRowValue(homePageCard::Row row) : row_(std::move(row)) {}
    QString railId() const { return QString::fromStdString(row_.railId); }
    QString title() const { return QString::fromStdString(row_.title); }
    QString subtitle() const { return QString::fromStdString(row_.subtitle); }
    QString symbol() const { return QString::fromStdString(row_.symbol); }
    bool shown() const { return row_.shown; }
    bool canMoveUp() const { return row_.canMoveUp; }
    bool canMoveDown() const { return row_.canMoveDown; }
    QString upLabel() const { return QString::fromStdString(homePageCard::moveLabel(row_.title, -1)); }
    QString downLabel() const { return QString::fromStdString(homePageCard::moveLabel(row_.title, 1)); }
    bool operator==(const HomePageRowValue&) const = default;

private:
    homePageCard::Row row_;
};

class SettingsFacts : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    // The resource folder's "AppIcon.icns" when it loads as a picture; empty otherwise.
    Q_PROPERTY(QUrl iconSource READ iconSource NOTIFY changed)
    Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY changed)
    Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY changed)
    Q_PROPERTY(QString updateSubtitle READ updateSubtitle NOTIFY changed)
    Q_PROPERTY(QUrl updateURL READ updateURL NOTIFY changed)
    // `showMenuBar` of the state's settings; a write stores a new state.
    Q_PROPERTY(bool showMenuBar READ showMenuBar WRITE setShowMenuBar NOTIFY changed)
    Q_PROPERTY(vividra::ValueListModel* homeRails READ homeRails CONSTANT)
    // The Downloads card.
    Q_PROPERTY(QString originalsText READ originalsText NOTIFY changed)
    Q_PROPERTY(QString limitDetail READ limitDetail NOTIFY changed)
    // The limit picker's entries and the one of the saved limit (the values stay here:
    // a QML number cannot hold every 64-bit count).
    Q_PROPERTY(QStringList limitLabels READ limitLabels NOTIFY changed)
    Q_PROPERTY(int limitIndex READ limitIndex NOTIFY changed)
    Q_PROPERTY(QString cacheText READ cacheText NOTIFY changed)
    // `originalQuality` of the settings; a write goes through the model's setter.
    Q_PROPERTY(bool originalQuality READ originalQuality WRITE setOriginalQuality NOTIFY changed)
    Q_PROPERTY(QString reclaimText READ reclaimText NOTIFY changed)
    Q_PROPERTY(bool canReclaim READ canReclaim NOTIFY changed)
    Q_PROPERTY(QString offlineText READ offlineText NOTIFY changed)
    Q_PROPERTY(QString libraryText READ libraryText NOTIFY changed)
    Q_PROPERTY(bool hasLibrary READ hasLibrary NOTIFY changed)
    // The reclaim confirmation.
    Q_PROPERTY(QString reclaimTitle READ reclaimTitle NOTIFY changed)
    Q_PROPERTY(QString reclaimConfirmation READ reclaimConfirmation NOTIFY changed)
    Q_PROPERTY(QString reclaimMessage READ reclaimMessage CONSTANT)

public:
    explicit SettingsFacts(QObject* parent = nullptr);

    QString versionText() const { return versionText_; }
    QUrl iconSource() const { return iconSource_; }
    bool hasUpdate() const { return values_.hasUpdate; }
    QString updateTitle() const { return values_.updateTitle; }
    QString updateSubtitle() const { return values_.updateSubtitle; }
    QUrl updateURL() const { return values_.updateURL; }
    bool showMenuBar() const { return values_.showMenuBar; }
    void setShowMenuBar(bool value);
    ValueListModel* homeRails() const { return homeRails_; }
    QString originalsText() const { return values_.originalsText; }
    QString limitDetail() const { return values_.limitDetail; }
    QStringList limitLabels() const { return values_.limitLabels; }
    int limitIndex() const { return values_.limitIndex; }
    QString cacheText() const { return values_.cacheText; }
    bool originalQuality() const { return values_.originalQuality; }
    void setOriginalQuality(bool value);
    QString reclaimText() const { return values_.reclaimText; }
    bool canReclaim() const { return values_.canReclaim; }
    QString offlineText() const { return values_.offlineText; }
    QString libraryText() const { return values_.libraryText; }
    bool hasLibrary() const { return values_.hasLibrary; }
    QString reclaimTitle() const { return values_.reclaimTitle; }
    QString reclaimConfirmation() const { return values_.reclaimConfirmation; }
    QString reclaimMessage() const;

    // Assigns the limit of the picker's entry `index` (save, rescan, enforce).
    Q_INVOKABLE void chooseLimit(int index);
    // Starts a scan and then the limit's enforcement, which nothing stops.
    Q_INVOKABLE void refreshDownloads();
    // The library folder's address, asked at the press: none unless the saved path names
    // an existing folder.
    Q_INVOKABLE QUrl libraryFolder() const;

    // The picture file of the header in `resourceRoot` when it loads, else none.
    static std::optional<std::filesystem::path> loadableIcon(const std::filesystem::path& resourceRoot);

    void classBegin() override;
    void componentComplete() override {}

signals:
    void changed();

private:
    void refresh();

    // Everything shown that follows the model, compared as a whole.
    struct Values {
        bool hasUpdate = false;
        QString updateTitle, updateSubtitle;
        QUrl updateURL;
        bool showMenuBar = true;
        QString originalsText, limitDetail;
        QStringList limitLabels;
        int limitIndex = -1;
        QString cacheText;
        bool originalQuality = false;
        QString reclaimText;
        bool canReclaim = false;
        QString offlineText, libraryText;
        bool hasLibrary = false;
        QString reclaimTitle, reclaimConfirmation;
        bool operator==(const Values&) const = default;
    };

    AppModel* model_ = nullptr;
    ValueListModel* homeRails_;
    QString versionText_;
    QUrl iconSource_;
    Values values_;
    // The picker's entries, in its order.
    std::vector<std::int64_t> limits_;
};

}  // namespace vividra
