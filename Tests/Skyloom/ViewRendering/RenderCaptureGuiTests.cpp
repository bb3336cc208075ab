// The render's building blocks on a private X display: the three looks, the capture of an
// item from the scene graph into a PNG file (its size from the truncated logical size, the
// failures that write nothing, a second capture replacing the first, a link or FIFO at the
// picture's name replaced), and the render window drawing the module's views in a look and
// text size of its own, never the model's.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Skyloom/ViewRendering/RenderEvidence.hpp"
#include "Skyloom/ViewRendering/RenderWindow.hpp"
#include "Skyloom/Views/Design/Design.hpp"
#include "Skyloom/Views/Design/TextSize.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/PlantedEntries.hpp"
#include "Support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace vividra;

namespace {

QImage readImage(const fs::path& file) { return QImage(QString::fromStdString(file.string())); }

// The colour type of a PNG file's header (6: red, green, blue and alpha); -1 when unreadable.
int pngColourType(const fs::path& file) {
    // Byte 25 is the IHDR colour type: 8 signature bytes, then 4 each for chunk length, chunk
    // type, width and height, then 1 byte of bit depth.
    std::ifstream in(file, std::ios::binary);
    char header[26] = {};
    // A missing file, or one shorter than 26 bytes, fails this read and gives -1.
    if (!in.read(header, sizeof header)) return -1;
    return static_cast<unsigned char>(header[25]);
}

bool capture(QQuickItem* item, const fs::path& file, int scale = 2) {
    // This awaits the asynchronous capture. With the default scale of 2, a 64×32 item gives a
    // 128×64 picture.
    return test::await(RenderEvidence::capture(item, file, scale));
}

// A plain coloured item in a shown window.
struct CaptureFixture {
    CaptureFixture() {
        // This is null when the QML fails to load, so each test asserts on it before use.
        item = harness.loadText("import QtQuick\nRectangle { color: \"#3366cc\" }");
    }
    test::ViewHarness harness{QSize(400, 300)};
    QQuickItem* item = nullptr;
    // Each fixture has its own folder, so a file found there can only come from this test's
    // captures.
    test::TempDir folder;
};

}  // namespace

TEST(RenderCaptureGuiTest, TheVariantsAreLightDarkAndDarkWithLargeText) {
    const auto& variants = RenderEvidence::variants();
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_EQ(variants[0].name, "light");
    EXPECT_EQ(variants[1].name, "dark");
    EXPECT_EQ(variants[2].name, "dark-large-text");
    EXPECT_FALSE(variants[0].appearance.dark);
    EXPECT_TRUE(variants[1].appearance.dark);
    // Each check compares one variant with its neighbour, so exactly one of appearance or text
    // differs between adjacent variants.
    EXPECT_EQ(variants[2].appearance, variants[1].appearance) << "the last two differ only in text size";
    EXPECT_EQ(variants[0].text, variants[1].text) << "the first two differ only in appearance";
    EXPECT_EQ(variants[1].text, 3);
    EXPECT_EQ(variants[2].text, 8);
    EXPECT_EQ(variants[0].textSize, "large");
    EXPECT_EQ(variants[1].textSize, "large");
    EXPECT_EQ(variants[2].textSize, "accessibility2");
}

TEST(RenderCaptureGuiTest, ThePictureMeasuresTheTruncatedSizeTimesTheScaleAndBadSizesWriteNothing) {
    CaptureFixture fixture;
    ASSERT_NE(fixture.item, nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        double width, height;
        int scale;
        bool written;
        QSize pixels;
    } cases[] = {
        {"fractional", 100.6, 50.4, 2, true, {200, 100}},
        {"whole", 120, 80, 1, true, {120, 80}},
        {"at scale 3", 10.9, 7.2, 3, true, {30, 21}},
        {"width 0", 0, 50, 2, false, {}},
        {"height 0", 50, 0, 2, false, {}},
        {"under one point", 0.6, 50, 2, false, {}},
        {"negative", -20, 50, 2, false, {}},
        {"not a number", nan, 50, 2, false, {}},
        {"scale 0", 50, 50, 0, false, {}},
    };
    for (const auto& c : cases) {
        // The one item is reused across cases, so every case sets both dimensions again.
        fixture.item->setSize(QSizeF(c.width, c.height));
        // Qt keeps no NaN size: give the item's own width a NaN through its property.
        if (std::isnan(c.width)) fixture.item->setProperty("width", nan);
        const fs::path file = fixture.folder / (std::string(c.name) + ".png");
        EXPECT_EQ(capture(fixture.item, file, c.scale), c.written) << c.name;
        // Each case writes to its own file name, so an earlier success can never make a failed
        // case look written.
        EXPECT_EQ(fs::exists(file), c.written) << c.name;
        if (c.written) {
            const QImage image = readImage(file);
            EXPECT_EQ(image.size(), c.pixels) << c.name;
            // The centre pixel shows that the rectangle's colour filled the picture, not just that
            // its size matched.
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor("#3366cc")) << c.name;
        }
    }
}

TEST(RenderCaptureGuiTest, ThePictureHasAnAlphaChannelThatIsClearWhereTheItemDrawsNothing) {
    test::ViewHarness harness{QSize(400, 300)};
    QQuickItem* item = harness.loadText(
        "import QtQuick\nItem { Rectangle { width: parent.width / 2; height: parent.height; color: \"#3366cc\" } }");
    ASSERT_NE(item, nullptr);
    // At scale 2 this gives 200×80 pixels, and the child covers x 0–99. So (20,40) lies in the
    // drawn half and (180,40) in the empty half.
    item->setSize(QSizeF(100, 40));
    test::TempDir folder;
    const fs::path file = folder / "half.png";
    ASSERT_TRUE(capture(item, file));
    EXPECT_EQ(pngColourType(file), 6) << "not 8-bit RGBA";
    const QImage image = readImage(file);
    EXPECT_EQ(image.pixelColor(20, 40), QColor("#3366cc")) << "the drawn half is not opaque";
    EXPECT_EQ(image.pixelColor(180, 40).alpha(), 0) << "the empty half is not transparent";
}

TEST(RenderCaptureGuiTest, AMissingFolderOrAnItemOffScreenWritesNothingAndASecondCaptureReplacesTheFirst) {
    CaptureFixture fixture;
    ASSERT_NE(fixture.item, nullptr);
    fixture.item->setSize(QSizeF(64, 32));

    const fs::path missing = fixture.folder / "missing";
    EXPECT_FALSE(capture(fixture.item, missing / "view.png"));
    // The capture must not create missing parent folders; it fails instead.
    EXPECT_FALSE(fs::exists(missing)) << "the capture made the folder";
    // A null item fails before anything is written.
    EXPECT_FALSE(capture(nullptr, fixture.folder / "none.png"));
    EXPECT_FALSE(fs::exists(fixture.folder / "none.png"));

    const fs::path file = fixture.folder / "view.png";
    ASSERT_TRUE(capture(fixture.item, file));
    EXPECT_EQ(readImage(file).pixelColor(10, 10), QColor("#3366cc"));
    fixture.item->setProperty("color", QColor("#cc3322"));
    // The new size gives 80×40, not the first picture's 128×64. So both the size and the colour
    // show that the file was replaced rather than left as it was.
    fixture.item->setSize(QSizeF(40, 20));
    ASSERT_TRUE(capture(fixture.item, file));
    const QImage second = readImage(file);
    EXPECT_EQ(second.size(), QSize(80, 40));
    EXPECT_EQ(second.pixelColor(10, 10), QColor("#cc3322"));

    // A window that is not shown has no frame to grab from.
    fixture.harness.window().hide();
    EXPECT_FALSE(capture(fixture.item, fixture.folder / "hidden.png"));
    EXPECT_FALSE(fs::exists(fixture.folder / "hidden.png"));
}

TEST(RenderCaptureGuiTest, AnEntryAtThePicturesNameIsReplacedNeverWrittenThroughOrWaitedOn) {
    CaptureFixture fixture;
    ASSERT_NE(fixture.item, nullptr);
    fixture.item->setSize(QSizeF(64, 32));
    for (const test::Planted kind : test::everyPlanted) {
        SCOPED_TRACE(test::describe(kind));
        test::PlantedEntries planted;
        const fs::path file = fixture.folder / (std::string(test::describe(kind)) + ".png");
        // This plants an entry of the given kind where the picture will go.
        planted.plant(file, kind);
        // A folder cannot be replaced by a picture: that capture alone fails.
        EXPECT_EQ(capture(fixture.item, file), kind != test::Planted::folder);
        // Whatever the planted entry reaches outside the folder is unchanged, so the capture never
        // wrote through a link.
        EXPECT_EQ(planted.outsideTree(), planted.outsideBefore());
        // The capture never blocked opening the entry, as it would on a FIFO with no other end.
        EXPECT_FALSE(planted.waitedOn());
        if (kind == test::Planted::folder) {
            EXPECT_TRUE(fs::is_directory(file));
        } else {
            // The entry is now an ordinary file holding the 64×32 item at scale 2.
            ASSERT_TRUE(test::isPlainFile(file));
            EXPECT_EQ(readImage(file).size(), QSize(128, 64));
        }
    }
}

TEST(RenderCaptureGuiTest, TheRenderWindowDrawsInItsOwnLooksAndLeavesTheModelsAppearanceAlone) {
    test::ViewHarness harness;
    AppModel& model = harness.model();
    Design& modelDesign = harness.context().design();
    const QColor modelBackground = modelDesign.background();
    test::TempDir folder;

    RenderWindow render(model);
    // The window sits far off any screen, frameless, unmanaged and unable to take focus, so it
    // draws without appearing or taking focus.
    EXPECT_EQ(render.window().position(), QPoint(-5000, -5000));
    EXPECT_TRUE(render.window().flags().testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(render.window().flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(render.window().flags().testFlag(Qt::FramelessWindowHint));
    // This size becomes each root item's size, and each picture is 880×1800 at the default scale
    // of 2.
    render.setContentSize(QSize(440, 900));

    std::vector<QImage> images;
    std::vector<QColor> backgrounds;
    // A QPointer becomes null once its object is destroyed. So it shows whether hosting the next
    // variant deleted the previous root.
    QPointer<QQuickItem> previous;
    for (const RenderEvidence::Variant& variant : RenderEvidence::variants()) {
        QPointer<QQuickItem> root = render.host(QStringLiteral("Settings/SettingsView.qml"), variant);
        ASSERT_NE(root, nullptr) << variant.name;
        EXPECT_TRUE(previous.isNull()) << "the previous root item stays after " << variant.name;
        EXPECT_EQ(root->size(), QSizeF(440, 900));
        EXPECT_EQ(render.context().design().dark(), variant.appearance.dark);
        EXPECT_EQ(render.context().textSize().step(), variant.text);
        previous = root;
        // The frame is awaited before capturing, so the picture reflects this variant's look and
        // text size.
        test::await(render.display());
        const fs::path file = folder / (std::string(variant.name) + ".png");
        ASSERT_TRUE(capture(root, file)) << variant.name;
        images.push_back(readImage(file));
        backgrounds.push_back(render.context().design().background());
        EXPECT_EQ(images.back().size(), QSize(880, 1800));
        // The corner pixel matches this variant's own background, which shows the view drew in the
        // render context's design.
        EXPECT_EQ(images.back().pixelColor(4, 4).rgb(), backgrounds.back().rgb()) << variant.name;
    }
    // Light and dark must give different backgrounds, and each adjacent pair of pictures must
    // differ in its one changed setting.
    EXPECT_NE(backgrounds[0], backgrounds[1]);
    EXPECT_NE(images[0], images[1]) << "light and dark draw alike";
    EXPECT_NE(images[1], images[2]) << "the larger text draws like the default";
    // The model's look, and the views of the model's own context, stayed as they were.
    EXPECT_FALSE(model.appearance().lookOverride());
    EXPECT_EQ(modelDesign.background(), modelBackground);
    EXPECT_FALSE(harness.context().textSize().stepOverride().isValid());

    render.close();
    // Closing destroys the last hosted root too, and hides the window.
    EXPECT_TRUE(previous.isNull()) << "closing keeps the last root item";
    EXPECT_FALSE(render.window().isVisible());
}
