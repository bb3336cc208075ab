#pragma once
// What the welcome sheet shows of the model and its one action: the count line of the
// collection (grouped by the locale, following the catalogue), the application's icon and
// "Start Browsing", which records the diagnostics answer and that the welcome was seen.
// `WelcomeFacts { }` follows the model from `classBegin`.

#include <QLocale>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <cstdint>

namespace vividra {

class AppModel;

namespace welcomeView {

// "<count in the locale's grouping> living wallpapers for your Mac."
QString countLine(std::int64_t count, const QLocale& locale = QLocale());

}  // namespace welcomeView

class WelcomeFacts : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString countLine READ countLine NOTIFY countLineChanged)
    // The resource folder's "AppIcon.icns" when it loads as a picture; empty otherwise.
    Q_PROPERTY(QUrl iconSource READ iconSource CONSTANT)

public:
    explicit WelcomeFacts(QObject* parent = nullptr);

    QString countLine() const { return countLine_; }
    QUrl iconSource() const { return iconSource_; }

    // Grants diagnostics when `share`, else declines them; then ends the welcome.
    Q_INVOKABLE void finish(bool share);

    void classBegin() override;
    void componentComplete() override {}

signals:
    void countLineChanged();

private:
    void refresh();

    AppModel* model_ = nullptr;
    QString countLine_;
    QUrl iconSource_;
};

}  // namespace vividra
