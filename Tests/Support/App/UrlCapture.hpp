#pragma once
// What the application hands the desktop to open: while a `UrlCapture` lives, every URL
// of its schemes given to `QDesktopServices::openUrl` is recorded here instead of opened.

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace vividra::test {

class UrlCapture : public QObject {
    Q_OBJECT

public:
    explicit UrlCapture(QStringList schemes = {"http", "https", "file"});
    ~UrlCapture() override;

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url);

private:
    QStringList schemes_;
};

}  // namespace vividra::test
