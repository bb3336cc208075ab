// Opening addresses outside the application.
#include "Skyloom/Views/Support/UrlOpener.hpp"

#include <QDesktopServices>

namespace vividra {

void UrlOpener::open(const QUrl& url) const {
    if (url.isValid()) QDesktopServices::openUrl(url);
}

}  // namespace vividra
