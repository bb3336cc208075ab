// The run of "--render-views": the browse scenes of the main view, then the welcome and
// settings views, each in every variant; the manifest and the closing line.
#include "Skyloom/ViewRendering/RenderEvidence.hpp"

#include <QGuiApplication>
#include <QPointer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "Platform/FileSystem/FolderHandle.hpp"
#include "Skyloom/ViewRendering/RenderWindow.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace vividra {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* browseKind = "own NSHostingView bitmap; video held at original poster";
constexpr const char* detailWallpaper = "604414580058732";
constexpr int captureScale = 2;
constexpr const char* outputFolderName = "RenderedViews";
constexpr const char* manifestName = "render-manifest.json";

// One state of the main view: its name, what it changes on the model after the reset,
// and the window's content size in logical pixels.
struct BrowseScene {
    const char* name;
    std::function<void(AppModel&)> change;
    QSize size;
};

const std::vector<BrowseScene>& browseScenes() {
    static const std::vector<BrowseScene> scenes{
        {"home", [](AppModel& model) { model.setPage(Page::home); }, {1594, 1044}},
        {"explore", [](AppModel& model) { model.setPage(Page::explore); }, {1594, 1044}},
        {"library",
         [](AppModel& model) {
             model.setPage(Page::library);
             model.setLibrarySection(LibrarySection::saved);
         },
         {1594, 1044}},
        {"empty",
         [](AppModel& model) {
             model.setPage(Page::library);
             model.setLibrarySection(LibrarySection::imports);
         },
         {1594, 1500}},
        // The page stays the library's Imports: without the wallpaper that is what shows.
        {"detail", [](AppModel& model) { model.setSelection(model.wallpaper(detailWallpaper)); }, {1594, 1044}},
        {"search",
         [](AppModel& model) {
             model.setPage(Page::home);
             model.setSearchVisible(true);
             model.setSearchText("Rain On Window");
         },
         {1594, 1044}},
        {"minimum", [](AppModel& model) { model.setPage(Page::explore); }, {960, 680}},
    };
    return scenes;
}

Json entry(const char* scene, const RenderEvidence::Variant& variant, bool rendered) {
    return Json{{"scene", scene},
                {"variant", std::string(variant.name)},
                {"textSize", std::string(variant.textSize)},
                {"rendered", rendered}};
}

fs::path imageFile(const fs::path& folder, const char* scene, const RenderEvidence::Variant& variant) {
    return folder / (std::string(scene) + "-" + std::string(variant.name) + ".png");
}

// The output folder "RenderedViews" of the data folder, made as a real folder in place of
// whatever else has its name; none when that fails (the captures into it then fail).
std::optional<platform::FolderHandle> outputFolder(const fs::path& dataRoot) {
    try {
        return platform::FolderHandle::open(dataRoot, /*create*/ true).ownFolder(outputFolderName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Replaces the manifest in the output folder; a failure leaves it be.
void writeManifest(const std::optional<platform::FolderHandle>& folder, const Json& manifest) {
    if (!folder) return;
    try {
        folder->writeAtomically(manifestName, json::writePretty(manifest));
    } catch (const std::exception&) {
    }
}

}  // namespace

QCoro::Task<void> RenderEvidence::run(AppModel& model, std::stop_token stop) {
    const QPointer<AppModel> alive(&model);
    const fs::path folder = model.dataRoot() / outputFolderName;
    const std::optional<platform::FolderHandle> output = outputFolder(model.dataRoot());
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "Rendering with Qt's software scene graph: masks, blurs and shadows are not drawn.\n");
    }
    RenderWindow window(model);
    Json manifest = Json::array();
    // A stop ends every wait at once; each scene is still drawn and captured, so the
    // manifest lists every capture as it came out.

    for (const BrowseScene& scene : browseScenes()) {
        if (!alive) co_return;
        model.setSelection(std::nullopt);
        model.setSearchVisible(false);
        model.setQuery(CatalogQuery{});
        scene.change(model);
        window.setContentSize(scene.size);
        for (const Variant& variant : variants()) {
            const QPointer<QQuickItem> root = window.host(QStringLiteral("Shell/MainView.qml"), variant);
            co_await tasks::pause(model.scheduler(), 4s, stop);
            co_await window.display();
            co_await tasks::pause(model.scheduler(), 1s, stop);
            const bool rendered = co_await capture(root, imageFile(folder, scene.name, variant), captureScale);
            Json record = entry(scene.name, variant, rendered);
            record["width"] = scene.size.width();
            record["height"] = scene.size.height();
            record["kind"] = browseKind;
            manifest.push_back(std::move(record));
        }
    }

    // The welcome sheet's and the settings window's content, each hosted by itself.
    struct HostedScene {
        const char* name;
        QString view;
        QSize size;
    };
    const HostedScene hosted[] = {
        {"welcome", QStringLiteral("Welcome/WelcomeView.qml"), {620, 640}},
        {"settings", QStringLiteral("Settings/SettingsView.qml"), {440, 3600}},
    };
    for (const HostedScene& scene : hosted) {
        if (!alive) co_return;
        window.setContentSize(scene.size);
        for (const Variant& variant : variants()) {
            const QPointer<QQuickItem> root = window.host(scene.view, variant);
            co_await tasks::pause(model.scheduler(), 2s, stop);
            // Laying out needs a frame of the scene graph: the polish runs there.
            co_await window.display();
            const bool rendered = co_await capture(root, imageFile(folder, scene.name, variant), captureScale);
            manifest.push_back(entry(scene.name, variant, rendered));
        }
    }

    window.close();
    writeManifest(output, manifest);
    std::printf("Rendered own views to %s\n", folder.c_str());
    std::fflush(stdout);
}

}  // namespace vividra
