#pragma once
// What the Diagnostics and App Data cards and the report's preview show of the model, and
// what they do: the consent switch (read from the state's settings, written through the
// model's consent operation), the subtitles that follow it, the crash-report line, the
// report text with its copy to the clipboard, the identifier's reset, the emptying of the
// poster memory and the two folders the cards open. `DiagnosticsFacts { }` follows the
// model from `classBegin`; `changed` is sent only when a value changed, `reportChanged`
// on every change of the state (the report is built again when it is read).

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

namespace vividra {

class AppModel;

class DiagnosticsFacts : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Consent is granted; a write grants or declines it (never "unasked").
    Q_PROPERTY(bool sharing READ sharing WRITE setSharing NOTIFY changed)
    Q_PROPERTY(QString reportText READ reportText NOTIFY changed)
    Q_PROPERTY(QString crashSubtitle READ crashSubtitle NOTIFY changed)
    Q_PROPERTY(QString consentText READ consentText CONSTANT)
    Q_PROPERTY(QString identifierText READ identifierText CONSTANT)
    // The report as the preview shows it, built afresh on each read.
    Q_PROPERTY(QString report READ report NOTIFY reportChanged)

public:
    explicit DiagnosticsFacts(QObject* parent = nullptr);

    bool sharing() const { return values_.sharing; }
    void setSharing(bool on);
    QString reportText() const { return values_.reportText; }
    QString crashSubtitle() const { return values_.crashSubtitle; }
    QString consentText() const;
    QString identifierText() const;
    QString report() const;

    // Counts the crash reports again (the window coming on screen).
    Q_INVOKABLE void refresh();
    // A new install identifier, while consent is granted.
    Q_INVOKABLE void resetIdentifier();
    // Empties the clipboard, then puts the report built now on it as plain text.
    Q_INVOKABLE void copyReport() const;
    // Empties the poster memory cache (the files stay), then says so in a toast.
    Q_INVOKABLE void clearThumbnails();
    // The system's crash-report folder and the application's data folder.
    Q_INVOKABLE QUrl crashFolder() const;
    Q_INVOKABLE QUrl dataFolder() const;

    void classBegin() override;
    void componentComplete() override {}

signals:
    void changed();
    void reportChanged();

private:
    struct Values {
        bool sharing = false;
        QString reportText, crashSubtitle;
        bool operator==(const Values&) const = default;
    };

    AppModel* model_ = nullptr;
    Values values_;
};

}  // namespace vividra
