#pragma once
// What the settings window shows of the model, for its QML: the header's version line
// and icon, the update row, the menu-bar setting (read and written in place in the
// state's settings) and the Home Page card's rows as a list model keyed by rail id, so
// that a moved row keeps its delegate. `SettingsFacts { }` follows the model from
// `classBegin`; one `changed` signal, sent only when a value changed.

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <filesystem>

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

public:
    explicit SettingsFacts(QObject* parent = nullptr);

    QString versionText() const { return versionText_; }
    QUrl iconSource() const { return iconSource_; }
    bool hasUpdate() const { return hasUpdate_; }
    QString updateTitle() const { return updateTitle_; }
    QString updateSubtitle() const { return updateSubtitle_; }
    QUrl updateURL() const { return updateURL_; }
    bool showMenuBar() const { return showMenuBar_; }
    void setShowMenuBar(bool value);
    ValueListModel* homeRails() const { return homeRails_; }

    // The picture file of the header in `resourceRoot` when it loads, else none.
    static std::optional<std::filesystem::path> loadableIcon(const std::filesystem::path& resourceRoot);

    void classBegin() override;
    void componentComplete() override {}

signals:
    void changed();

private:
    void refresh();

    AppModel* model_ = nullptr;
    ValueListModel* homeRails_;
    QString versionText_;
    QUrl iconSource_;
    bool hasUpdate_ = false;
    QString updateTitle_;
    QString updateSubtitle_;
    QUrl updateURL_;
    bool showMenuBar_ = true;
};

}  // namespace vividra
