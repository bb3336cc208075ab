// The poster item in a window: a catalogue poster fetched from the loopback delivery service
// into the disk cache and shown, then shown again from the caches without a request; an
// address the catalogue does not list and a missing file show the placeholder; a wide
// picture in a tall frame is cut evenly; a poster removed while its body is held back
// writes nothing, and a new one asks again.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>

#include <filesystem>

#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/Views/Controls/Poster.hpp"
#include "Skyloom/Views/Design/Design.hpp"
#include "Skyloom/Views/Design/DesignTokens.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace vividra;
using test::ViewHarness;

namespace {

std::string jpegBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes.toStdString();
}

QImage solid(QColor color, QSize size = {160, 90}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Red, green and blue columns, 100 × 100 each.
QImage stripes() {
    QImage image(300, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 100, 100, Qt::red);
    painter.fillRect(100, 0, 100, 100, Qt::green);
    painter.fillRect(200, 0, 100, 100, Qt::blue);
    return image;
}

bool nearColor(QRgb pixel, QColor expected, int tolerance = 8) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

QColor placeholder() { return qtColor(designTokens::OnMedia::placeholder()); }

// Posters made by `Loader`s whose source a test sets, so that it can make and remove them.
constexpr const char* posterView = R"(
    import QtQuick
    import Skyloom
    Rectangle {
        color: "white"
        property url firstURL
        property url secondURL
        property url thirdURL
        Loader { objectName: "first"; x: 20; y: 20; width: 160; height: 120; active: parent.firstURL != ""
                 sourceComponent: Poster { url: parent.parent.firstURL } }
        Loader { objectName: "second"; x: 200; y: 20; width: 160; height: 120; active: parent.secondURL != ""
                 sourceComponent: Poster { url: parent.parent.secondURL } }
        Loader { objectName: "third"; x: 380; y: 20; width: 40; height: 200; active: parent.thirdURL != ""
                 sourceComponent: Poster { url: parent.parent.thirdURL } }
    })";

class PosterViewFixture {
public:
    PosterViewFixture() {
        server.serve("/" + orange.path, {.body = orangeBytes});
        server.serve("/" + held.path, {.body = heldBytes, .holdAfter = heldBytes.size() / 2});
        test::await(harness.model().media().setManifest(
            MediaManifest(2, "test", *Url::parse(server.origin() + "/"),
                          {{"1", WallpaperAssets{test::assetFor("o1"), orange, std::nullopt}},
                           {"2", WallpaperAssets{test::assetFor("o2"), held, std::nullopt}}})));
        root = harness.loadText(posterView);
    }
    ~PosterViewFixture() { server.release(); }

    Poster* poster(const char* loader) const {
        return qobject_cast<Poster*>(harness.item(loader)->property("item").value<QQuickItem*>());
    }
    QString address(const MediaAsset& asset) const {
        return QString::fromStdString(server.origin() + "/" + asset.path);
    }
    // Waits until the poster of `loader` has ended its load.
    Poster* loaded(const char* loader) const {
        EXPECT_TRUE(test::runUntil([&] { return poster(loader) && !poster(loader)->loading(); }));
        return poster(loader);
    }
    QRgb pixel(int x, int y) { return harness.grab().pixel(x, y); }

    test::LoopbackServer server;
    std::string orangeBytes = jpegBytes(solid(QColor(255, 140, 0)));
    std::string heldBytes = jpegBytes(solid(Qt::cyan, {1200, 900}));
    MediaAsset orange = test::assetFor(orangeBytes, "jpg");
    MediaAsset held = test::assetFor(heldBytes, "jpg");
    ViewHarness harness;
    QQuickItem* root = nullptr;
};

}  // namespace

TEST(PosterViewGuiTest, ARemotePosterIsFetchedOnceAndShownFromTheCachesAndAnUnlistedOneShowsThePlaceholder) {
    PosterViewFixture fixture;
    ASSERT_NE(fixture.root, nullptr);
    fixture.root->setProperty("firstURL", fixture.address(fixture.orange));
    ASSERT_TRUE(fixture.loaded("first")->hasImage());
    EXPECT_TRUE(nearColor(fixture.pixel(100, 80), QColor(255, 140, 0)));
    EXPECT_TRUE(fs::is_regular_file(fixture.harness.model().dataRoot() / "Cache/Posters" / fixture.orange.filename()));
    EXPECT_EQ(fixture.server.requests().size(), 1u);

    fixture.root->setProperty("secondURL", fixture.address(fixture.orange));
    ASSERT_TRUE(fixture.loaded("second")->hasImage());
    EXPECT_TRUE(nearColor(fixture.pixel(280, 80), QColor(255, 140, 0)));
    EXPECT_EQ(fixture.server.requests().size(), 1u) << "no new request";

    // Not in the catalogue, and a file that is missing: the placeholder, and the shown
    // picture gives way to it.
    fixture.root->setProperty("secondURL", QString::fromStdString(fixture.server.origin() + "/assets/unknown.jpg"));
    EXPECT_TRUE(test::runUntil([&] { return !fixture.poster("second")->hasImage(); }));
    EXPECT_TRUE(nearColor(fixture.pixel(205, 25), placeholder(), 1));
    EXPECT_FALSE(nearColor(fixture.pixel(280, 80), placeholder(), 1)) << "the photo symbol in the middle";
    test::TempDir folder;
    fixture.root->setProperty("thirdURL", QUrl::fromLocalFile(QString::fromStdString((folder / "none.png").string())));
    EXPECT_FALSE(fixture.loaded("third")->hasImage());
    EXPECT_EQ(fixture.server.requests().size(), 1u) << "the unlisted address is never asked for";
}

TEST(PosterViewGuiTest, AWidePictureIsCutEvenlyAndARemovedPosterWritesNothingWhileANewOneAsksAgain) {
    PosterViewFixture fixture;
    ASSERT_NE(fixture.root, nullptr);
    test::TempDir folder;
    const fs::path file = folder / "stripes.png";
    ASSERT_TRUE(stripes().save(QString::fromStdString(file.string())));
    fixture.root->setProperty("thirdURL", QUrl::fromLocalFile(QString::fromStdString(file.string())));
    ASSERT_TRUE(fixture.loaded("third")->hasImage());
    const QImage grab = fixture.harness.grab();
    for (int y : {20, 120, 219})
        for (int x : {380, 400, 419})
            EXPECT_TRUE(nearColor(grab.pixel(x, y), Qt::green)) << x << "," << y;
    EXPECT_EQ(grab.pixel(421, 120) & 0xFFFFFF, 0xFFFFFFu) << "nothing drawn outside";
    EXPECT_EQ(grab.pixel(378, 120) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_TRUE(fixture.server.requests().empty()) << "a file is not asked of the store";

    // Removed while the server holds the body back.
    const fs::path cached = fixture.harness.model().dataRoot() / "Cache/Posters" / fixture.held.filename();
    fixture.root->setProperty("firstURL", fixture.address(fixture.held));
    // A poster on a shown window asks once the window has taken in its next frame.
    ASSERT_TRUE(test::runUntil([&] { return !fixture.server.requests("/" + fixture.held.path).empty(); }));
    ASSERT_TRUE(fixture.server.waitForHeld(1));
    fixture.root->setProperty("firstURL", QString());
    EXPECT_EQ(fixture.poster("first"), nullptr);
    // The loader's item goes later; the tests' event loop runs no deferred deletion itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The store's worker has seen the stop and left the transfer; then the body comes.
    EXPECT_TRUE(test::runUntil([] { return tasks::workerPool().activeThreadCount() == 0; }));
    fixture.server.release();
    test::runOneTurn();
    EXPECT_FALSE(fs::exists(cached)) << "only the downloader's resume data stays";

    fixture.root->setProperty("firstURL", fixture.address(fixture.held));
    ASSERT_TRUE(fixture.loaded("first")->hasImage());
    EXPECT_TRUE(nearColor(fixture.pixel(100, 80), Qt::cyan));
    EXPECT_EQ(fixture.server.requests("/" + fixture.held.path).size(), 2u);
    EXPECT_TRUE(fs::exists(cached));
}
