#pragma once
// A model whose shipped catalogue names a loopback HTTPS delivery service (trusted through
// a test authority) that serves the check wallpaper "101" (a playable original, a poster
// that decodes, a streamable preview) and the originals' names of three more wallpapers,
// and the delivery check run on it with its report captured.

#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Skyloom/DeliveryCheck/DeliverySelfCheck.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/TestCertificates.hpp"
#include "Support/TestMedia.hpp"

namespace vividra::test {

// The bytes of the media files, made once per test program.
struct DeliveryMedia {
    DeliveryMedia() {
        original = readBytes(makeVideo(folder / "original.mp4", {.seconds = 1.0}));
        poster = readBytes(makeImage(folder / "poster.jpg", 64, 36, "green"));
        preview = readBytes(makeVideo(folder / "preview.mp4", {.width = 160, .height = 90, .fastStart = true}));
        audioOnly = readBytes(makeAudioWithCoverArt(folder / "audio.mp4"));
    }
    TempDir folder;
    std::string original;
    std::string poster;
    std::string preview;
    std::string audioOnly;
};

inline const DeliveryMedia& deliveryMedia() {
    static const DeliveryMedia media;
    return media;
}

struct DeliveryCheckFixture : ModelFixture {
    static constexpr const char* checkID = "101";

    DeliveryCheckFixture() : server(certificates) {
        const DeliveryMedia& media = deliveryMedia();
        assets = WallpaperAssets{assetFor(media.original), assetFor(media.poster, "jpg"), assetFor(media.preview)};
        serveAssets(assets, media.original, media.poster, media.preview);
        // The others have previews too: browsing them streams and downloads nothing.
        for (const char* id : {"201", "202", "203"}) {
            others[id] = WallpaperAssets{assetFor(std::string("original of ") + id),
                                         assetFor(std::string("poster of ") + id, "jpg"),
                                         assetFor(std::string("preview of ") + id)};
        }
        certificateAuthorities = certificates.authorityFile();
        setCatalog({record(101, "Check", 300), record(201, "Other A", 900), record(202, "Other B", 800),
                    record(203, "Other C", 700)});
        writeCatalogue();
        options.wallpaperID = checkID;
        options.ownedDeliveryHost = "127.0.0.1";
        options.print = [this](const std::string& text) { printed += text; };
        blind.screens.set({});
    }
    ~DeliveryCheckFixture() { server.release(); }

    static Json record(std::int64_t key, const std::string& title, std::int64_t fileSize) {
        Json value = wallpaperRecord(key, title);
        value["duration_seconds"] = 1.0;
        value["file_size"] = fileSize;
        return value;
    }

    void serveAssets(const WallpaperAssets& files, const std::string& original, const std::string& poster,
                     const std::string& preview) {
        server.serve("/" + files.original.path, {.body = original});
        server.serve("/" + files.poster.path, {.body = poster});
        if (files.preview) server.serve("/" + files.preview->path, {.body = preview});
    }

    // The shipped catalogue: the check wallpaper's files and the other three ids' on `base`.
    void writeCatalogue(std::optional<std::string> base = std::nullopt) {
        std::map<std::string, WallpaperAssets> entries = others;
        entries[checkID] = assets;
        const MediaManifest catalogue(1, "test", *Url::parse(base.value_or(server.origin() + "/")), entries);
        resources.write("media-manifest.json", catalogue.toJson().dump());
    }

    // The original's answer stops one byte short until the run has seen its progress.
    void holdOriginal() {
        server.serve("/" + assets.original.path,
                     {.body = deliveryMedia().original, .holdAfter = deliveryMedia().original.size() - 1});
        originalHeld = true;
    }

    // A model over the fixture's fake desktop; a relaunched one (the second made with the
    // same environment) over a desktop without screens when `relaunchWithoutScreens`.
    std::unique_ptr<AppModel> makeModel() {
        AppModel::Environment checkEnvironment = environment();
        checkEnvironment.makeEngine = [this](const std::filesystem::path&) {
            return ++enginesMade > 1 && relaunchWithoutScreens ? blind.makeEngine(scheduler)
                                                               : desktop.makeEngine(scheduler);
        };
        return settled(std::make_unique<AppModel>(resources.path(), data.path(), std::move(checkEnvironment)));
    }

    // Runs the check on `model` and returns its result; the report's text is in `printed`.
    // The run's waits sleep on the model's manual scheduler: time moves on while no apply
    // runs (an apply ends by its own work, not by time), and once while a held download
    // shows its progress, which is let go at the next turn. `onTurn` sees the model
    // between turns.
    bool check(AppModel& model, const std::function<void(AppModel&)>& onTurn = {}) {
        auto result = std::make_shared<std::optional<bool>>();
        auto driver = [](QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            *out = co_await std::move(task);
        }(DeliverySelfCheck::run(model, options), result);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        bool progressShown = false;
        while (!result->has_value()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the check did not end: " << printed;
                server.release();
                runUntil([&] { return result->has_value(); }, std::chrono::seconds(30));
                return false;
            }
            runUntil([&] { return result->has_value(); }, std::chrono::milliseconds(5));
            if (result->has_value()) break;
            if (onTurn) onTurn(model);
            if (progressShown && originalHeld) {
                server.release();
                originalHeld = false;
            }
            const bool downloading = model.operation() && model.operation()->find("Downloading") != std::string::npos;
            if (model.applyingID() && !(originalHeld && downloading && !progressShown)) continue;
            if (model.applyingID()) progressShown = true;
            scheduler.advance(std::chrono::milliseconds(50));
        }
        return **result;
    }
    // The records of the report printed last.
    std::vector<DeliverySelfCheck::CheckRecord> records() const {
        std::vector<DeliverySelfCheck::CheckRecord> list;
        const Json report = json::parse(printed);
        for (const Json& entry : report.at("checks")) {
            list.push_back({entry.at("name").get<std::string>(), entry.at("pass").get<bool>(),
                            entry.at("detail").get<std::string>()});
        }
        return list;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const auto& entry : records()) list.push_back(entry.name);
        return list;
    }
    // The record named `name` (a failed lookup fails the test).
    DeliverySelfCheck::CheckRecord recordNamed(const std::string& name) const {
        for (const auto& entry : records()) {
            if (entry.name == name) return entry;
        }
        ADD_FAILURE() << "no record " << name << " in " << printed;
        return {};
    }

    // The desktop a relaunched model sees when `relaunchWithoutScreens`.
    TempDir blindFolder;
    FakeDesktop blind{blindFolder.path()};
    bool relaunchWithoutScreens = false;
    int enginesMade = 0;
    bool originalHeld = false;

    TempDir certificateFolder;
    TestCertificates certificates{certificateFolder.path()};
    LoopbackServer server;
    WallpaperAssets assets;
    std::map<std::string, WallpaperAssets> others;
    DeliverySelfCheck::Options options;
    std::string printed;
};

// The names of the records 1 to 10, in the report's order.
inline const std::vector<std::string>& originAndPreviewNames() {
    static const std::vector<std::string> names = {
        "owned-origin", "cold-original-not-bundled", "poster-comes-from-owned-origin",
        "downloaded-original-poster-decodes", "preview-streams-from-owned-origin", "preview-does-not-download-master",
        "preview-stream-is-playable", "downloaded-preview-byte-integrity", "cached-preview-preferred-over-stream",
        "cached-preview-trusted-without-rehash"};
    return names;
}

}  // namespace vividra::test
