// What the application hands the desktop to open.
#include "Support/App/UrlCapture.hpp"

#include <QDesktopServices>

namespace vividra::test {

UrlCapture::UrlCapture(QStringList schemes) : schemes_(std::move(schemes)) {
    for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlCapture::~UrlCapture() {
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

void UrlCapture::open(const QUrl& url) {
    urls.append(url);
}

}  // namespace vividra::test
