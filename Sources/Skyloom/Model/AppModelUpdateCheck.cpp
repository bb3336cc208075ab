// The update check: at most once a day, the signed update feed and its detached
// signature from the delivery service, verified and judged against the running build;
// a newer release that runs here is published in `availableUpdate`. Nothing is downloaded.
#include <QPointer>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <system_error>

#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Catalog/AppUpdate.hpp"
#include "WallpaperCore/Catalog/CatalogTrust.hpp"
#include "WallpaperCore/Delivery/HTTPDataRequest.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"
#include "WallpaperCore/Persistence/AppIdentity.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/SystemWallpaper/WallpaperStoreCompatibility.hpp"

namespace vividra {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view lastCheckName = "update-check";
constexpr std::chrono::seconds updateRequestTimeout = 15s;
constexpr std::size_t maximumFeedBytes = 65'536;
// How long a check counts.
constexpr double checkInterval = 86'400;

void logUpdateFailure(std::string_view description) {
    Diagnostics::app().notice("update check failed: " + std::string(description));
}

// A whole text read as a number, or none (no white space, nothing after it).
template <typename Number>
std::optional<Number> parseWhole(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The shortest decimal text that reads back as `seconds`, always with a decimal point.
std::string timeText(double seconds) {
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                            std::chars_format::fixed);
    std::string text(buffer.data(), error == std::errc() ? end : buffer.data());
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// The running system's version as major, minor and patch: the wallpaper platform's,
// which stands for the system's version in every rule of this application.
std::vector<std::int64_t> systemVersion() {
    const std::string version = NativeDesktopAvailability::currentSystemVersion();
    std::vector<std::int64_t> numbers;
    std::string_view rest = version;
    while (numbers.size() < 3) {
        const auto dot = rest.find('.');
        numbers.push_back(parseWhole<std::int64_t>(rest.substr(0, dot)).value_or(0));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    numbers.resize(3, 0);
    return numbers;
}

// The bundle's "CFBundleVersion" when it is text holding a whole decimal number (with
// an optional sign), else 0.
std::int64_t buildNumber(const platform::AppBundle& bundle) {
    const auto value = bundle.infoValue("CFBundleVersion");
    if (!value || !value->is_string()) return 0;
    std::string_view text = value->get_ref<const std::string&>();
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return 0;
    }
    return parseWhole<std::int64_t>(text).value_or(0);
}

}  // namespace

bool AppModel::checkedForUpdateRecently() const {
    std::string stored;
    try {
        stored = files::read(dataRoot_ / lastCheckName, 4'096);
    } catch (const std::exception&) {
        return false;
    }
    const std::optional<double> last = parseWhole<double>(stored);
    if (!last || !std::isfinite(*last)) return false;
    // A time ahead of now (a clock that was set ahead once) counts as no check, so that
    // it cannot hold the checks back.
    const double elapsed = clock_.now() - *last;
    return elapsed >= 0 && elapsed <= checkInterval;
}

void AppModel::recordUpdateCheck() const {
    std::error_code ignored;
    fs::create_directories(dataRoot_, ignored);
    try {
        files::writeAtomically(dataRoot_ / lastCheckName, timeText(clock_.now()));
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> AppModel::checkForUpdate(bool force) {
    if (!deliveryManifest_) co_return;
    const Url origin = deliveryManifest_->baseURL;
    if (rendersViews() || isReviewBuild()) co_return;
    if (!force && checkedForUpdateRecently()) co_return;
    // Recorded before asking, so that a check that fails still counts as the day's.
    recordUpdateCheck();

    const QPointer<AppModel> model(this);
    const std::optional<fs::path> authorities = environment_.certificateAuthorities;
    const auto fetch = [authorities](HTTPDataRequest request) {
        return tasks::runBlocking({}, [request = std::move(request), authorities](std::stop_token stop) {
            return httpData::get(request, stop, authorities);
        });
    };

    HTTPDataResponse feed;
    try {
        feed = co_await fetch({.url = origin.appendingPath("v1/appcast.json"),
                               .timeout = updateRequestTimeout,
                               .headers = {{"User-Agent", AppIdentity::userAgent()}},
                               .maximumBodyBytes = maximumFeedBytes});
    } catch (const std::exception& error) {
        logUpdateFailure(error.what());
        co_return;
    }
    if (feed.status != 200 || feed.bodyExceeded) co_return;

    // The signature request sends no "User-Agent" of its own.
    std::optional<std::vector<std::uint8_t>> signature;
    try {
        const HTTPDataResponse answer = co_await fetch({.url = origin.appendingPath("v1/appcast.json.sig"),
                                                        .timeout = updateRequestTimeout,
                                                        .headers = {},
                                                        .maximumBodyBytes = CatalogTrust::maximumSignatureBodyBytes});
        if (answer.status != 200 || answer.bodyExceeded) co_return;
        signature = CatalogTrust::detachedSignature(answer.body);
    } catch (const std::exception&) {
        co_return;
    }
    if (!model) co_return;

    std::optional<AppUpdateFeed> accepted;
    try {
        accepted = AppUpdate::accept(feed.body, signature, publicKey());
    } catch (const std::exception& error) {
        logUpdateFailure(error.what());
        co_return;
    }

    const std::int64_t runningBuild = buildNumber(bundle_);
    const AppUpdate::Decision decision = AppUpdate::decide(*accepted, runningBuild, systemVersion());
    switch (decision.kind) {
        case AppUpdate::Decision::Kind::available:
            setAvailableUpdate(decision.release);
            Diagnostics::app().notice("update available: " + decision.release->version);
            break;
        case AppUpdate::Decision::Kind::requiresNewerSystem:
            setAvailableUpdate(std::nullopt);
            Diagnostics::app().notice("update " + decision.release->version + " needs macOS " +
                                      decision.release->minimumSystemVersion);
            break;
        case AppUpdate::Decision::Kind::upToDate:
            setAvailableUpdate(std::nullopt);
            break;
    }
}

}  // namespace vividra
