#pragma once
// The views' one way to open an address outside the application: a web address in the
// default browser, a folder in the file manager (`UrlOpener.open(url)` in QML). The
// desktop's answer is ignored. Tests capture what is opened with
// `QDesktopServices::setUrlHandler`.

#include <QObject>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

namespace vividra {

class UrlOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    UrlOpener() = default;
    Q_INVOKABLE void open(const QUrl& url) const;
};

}  // namespace vividra
