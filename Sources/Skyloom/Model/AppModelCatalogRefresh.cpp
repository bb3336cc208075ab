// The online catalogue refresh: a conditional request for the signed catalogue and its
// detached signature, the trust decision, the cache of body, signature and entity tag in
// the data folder (which the catalogue loader reads at the next launch), and the switch
// of the model and the media store to the accepted catalogue.
#include <QPointer>

#include <chrono>
#include <system_error>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Catalog/CatalogTrust.hpp"
#include "WallpaperCore/Delivery/HTTPDataRequest.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"
#include "WallpaperCore/Persistence/AppIdentity.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Support/Text.hpp"

namespace vividra {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::seconds requestTimeout = 20s;
// A catalogue body must be shorter than this.
constexpr std::size_t catalogBodyLimit = MediaManifest::documentLimit;
// The stored entity tag is one short header value.
constexpr std::size_t tagLimit = 4'096;

void logFailure(std::string_view description) {
    Diagnostics::delivery().notice("catalog refresh failed: " + std::string(description));
}

std::optional<std::string> readText(const fs::path& file, std::size_t limit) {
    try {
        return files::read(file, limit);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> AppModel::cachedCatalogTag(const fs::path& dataRoot, const MediaManifest& held) {
    const fs::path tagFile = dataRoot / MediaManifest::cachedTagName;
    const std::optional<std::string> stored = readText(tagFile, tagLimit);
    if (!stored || !text::isValidUtf8(*stored)) return std::nullopt;
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = stored->find_first_not_of(space);
    if (first == std::string::npos) return std::nullopt;
    const std::string tag = stored->substr(first, stored->find_last_not_of(space) - first + 1);
    // Such a tag could end the header line early: it is never sent.
    if (std::any_of(tag.begin(), tag.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        return std::nullopt;
    }
    // A tag describes the cached document, and only while that document is the catalogue
    // held: one the loader refused would otherwise keep every later refresh at a 304.
    const std::optional<std::string> cached = readText(dataRoot / MediaManifest::cachedCatalogName, catalogBodyLimit - 1);
    if (!cached) return std::nullopt;
    bool holdsCachedCopy = false;
    try {
        holdsCachedCopy = MediaManifest::fromJson(json::parse(*cached)) == held;
    } catch (const std::exception&) {
    }
    if (!holdsCachedCopy) {
        platform::files::removeIgnoringFailure(tagFile);
        return std::nullopt;
    }
    return tag;
}

void AppModel::storeCatalogTag(const fs::path& dataRoot, const std::optional<std::string>& tag) {
    const fs::path tagFile = dataRoot / MediaManifest::cachedTagName;
    try {
        if (tag && !tag->empty()) {
            files::writeAtomically(tagFile, *tag);
        } else {
            platform::files::removeIgnoringFailure(tagFile);
        }
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> AppModel::refreshCatalog() {
    if (!deliveryManifest_ || rendersViews()) co_return;
    // Every later step works with this snapshot of the catalogue held.
    const MediaManifest held = *deliveryManifest_;
    const QPointer<AppModel> model(this);
    const std::shared_ptr<MediaStore> media = media_;
    const fs::path dataRoot = dataRoot_;
    const std::optional<fs::path> authorities = environment_.certificateAuthorities;
    const std::vector<std::uint8_t> key = publicKey();

    const ActiveSpan span = Diagnostics::begin(PerformanceSpan::catalogRefresh, held.version);
    refreshedCatalog_ = false;
    const auto fetch = [authorities](HTTPDataRequest request) {
        return tasks::runBlocking({}, [request = std::move(request), authorities](std::stop_token stop) {
            return httpData::get(request, stop, authorities);
        });
    };

    // The catalogue, conditional on the cached copy's entity tag.
    HTTPDataResponse catalogue;
    try {
        const std::optional<std::string> tag =
            co_await tasks::runBlocking({}, [dataRoot, held](std::stop_token) { return cachedCatalogTag(dataRoot, held); });
        HTTPDataRequest request{.url = held.baseURL.appendingPath("v1/catalog.json"),
                                .timeout = requestTimeout,
                                .headers = {{"User-Agent", AppIdentity::userAgent()}},
                                .maximumBodyBytes = catalogBodyLimit - 1};
        if (tag) request.headers.emplace_back("If-None-Match", *tag);
        catalogue = co_await fetch(std::move(request));
    } catch (const std::exception& error) {
        logFailure(error.what());
        span.end(false, 0);
        co_return;
    }
    if (!model) {
        span.end(false, 0);
        co_return;
    }
    if (catalogue.status == 304) {
        refreshedCatalog_ = true;
        span.end(true, 0);
        co_return;
    }
    const auto bytes = static_cast<std::int64_t>(catalogue.body.size());
    if (catalogue.status != 200 || catalogue.bodyExceeded) {
        span.end(false, bytes);
        co_return;
    }

    // Its detached signature; without a usable one the trust rules decide alone.
    std::optional<std::vector<std::uint8_t>> signature;
    try {
        const HTTPDataResponse answer = co_await fetch({.url = held.baseURL.appendingPath("v1/catalog.json.sig"),
                                                        .timeout = requestTimeout,
                                                        .headers = {{"User-Agent", AppIdentity::userAgent()}},
                                                        .maximumBodyBytes = CatalogTrust::maximumSignatureBodyBytes});
        if (answer.status == 200 && !answer.bodyExceeded) signature = CatalogTrust::detachedSignature(answer.body);
    } catch (const std::exception&) {
    }

    // Trust, then the cache: body, signature, and only then the entity tag, so that a
    // tag never stands for bytes that are not all on disk. Off the main thread: the
    // document may be large.
    std::optional<MediaManifest> accepted;
    try {
        accepted = co_await tasks::runBlocking(
            {}, [body = catalogue.body, signature, held, key, dataRoot,
                 entityTag = catalogue.header("ETag")](std::stop_token) {
                MediaManifest manifest =
                    CatalogTrust::accept(body, signature, held.baseURL, held.effectiveSequence(), key);
                fs::create_directories(dataRoot);
                files::writeAtomically(dataRoot / MediaManifest::cachedCatalogName, body);
                bool signatureKept = true;
                try {
                    if (signature) {
                        files::writeAtomically(dataRoot / MediaManifest::cachedSignatureName,
                                               std::string_view(reinterpret_cast<const char*>(signature->data()),
                                                                signature->size()));
                    } else if (fs::exists(dataRoot / MediaManifest::cachedSignatureName)) {
                        fs::remove(dataRoot / MediaManifest::cachedSignatureName);
                    }
                } catch (const std::exception&) {
                    signatureKept = false;
                }
                storeCatalogTag(dataRoot, signatureKept ? entityTag : std::nullopt);
                return manifest;
            });
    } catch (const std::exception& error) {
        logFailure(error.what());
        span.end(false, bytes);
        co_return;
    }
    if (!model) {
        span.end(false, bytes);
        co_return;
    }

    // The model, then the media store, switch to the accepted catalogue.
    setDeliveryManifest(*accepted);
    if (accepted->wallpapers) {
        setCatalog(*accepted->wallpapers);
        catalogChanged();
    } else {
        rebuildCuratedSections();
        rebuildHomeRails();
    }
    co_await media->setManifest(*accepted);
    if (accepted->retired && !accepted->retired->empty()) co_await media->discardRetired(*accepted->retired);
    if (!model) {
        span.end(false, bytes);
        co_return;
    }
    co_await scanDownloads();
    if (!model) {
        span.end(false, bytes);
        co_return;
    }
    co_await enforceDownloadLimit();
    if (!model) {
        span.end(false, bytes);
        co_return;
    }
    refreshedCatalog_ = true;
    span.end(true, bytes);
}

std::vector<std::uint8_t> AppModel::publicKey() const {
    if (environment_.publicKey) return *environment_.publicKey;
    return CatalogTrust::publicKey(CatalogTrust::pinnedPublicKey).value_or(std::vector<std::uint8_t>{});
}

}  // namespace vividra
