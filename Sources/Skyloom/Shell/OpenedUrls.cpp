/*
 * Turns the URL texts of one open request into a plan. Texts that do not parse are skipped. The
 * two own schemes set `openMain`, an "add-video" host sets `importPanel`, and local file URLs are
 * collected in order. `importPanel` survives only together with `openMain`.
 */
#include "Skyloom/Shell/OpenedUrls.hpp"

#include <QByteArray>
#include <QUrl>

#include <optional>

#include "WallpaperCore/Support/Url.hpp"

namespace vividra::openedUrls {

namespace {

// The local file a "file:" URL names, if it names one on this computer.
std::optional<std::filesystem::path> localFile(const Url& url) {
    if (url.scheme() != "file" || !(url.host().empty() || url.host() == "localhost")) return std::nullopt;
    const QByteArray path = QByteArray::fromPercentEncoding(QByteArray::fromStdString(url.path()));
    if (path.isEmpty() || path.front() != '/') return std::nullopt;
    return std::filesystem::path(path.toStdString());
}

}  // namespace

Plan plan(const std::vector<std::string>& urls) {
    Plan result;
    for (const std::string& text : urls) {
        const std::optional<Url> url = Url::parse(text);
        if (!url) continue;
        const std::string scheme = url->scheme().value_or("");
        if (scheme == "vividra" || scheme == "skyloom") result.openMain = true;
        // Any parsed URL with that host counts, whatever its scheme.
        if (url->authority() && url->host() == "add-video") result.importPanel = true;
        if (auto file = localFile(*url)) result.files.push_back(std::move(*file));
    }
    // Without an own-scheme URL, an "add-video" host has no effect.
    if (!result.openMain) result.importPanel = false;
    return result;
}

}  // namespace vividra::openedUrls
