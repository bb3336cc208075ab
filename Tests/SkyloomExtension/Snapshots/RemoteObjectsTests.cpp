// The framework objects the extension makes raw: the remote-context object over classes of
// several layouts, the snapshot object, and snapshots of colour-coded clips at playing
// positions, read back by an agent on the other end of a connection.

#include <sys/socket.h>

#include <future>

#include <gtest/gtest.h>

#include "SkyloomExtension/Snapshots/RemoteObjects.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"
#include "WallpaperExtensionKit/DisplayTestSupport.hpp"
#include "WallpaperExtensionKit/Protocol/Protocols.hpp"
#include "SkyloomExtension/Logging/LogCount.hpp"

namespace vividra::extension {
namespace {

namespace fs = std::filesystem;

// Opaque red as a packed 32-bit colour; the snapshot test compares it with a surface pixel one
// byte at a time, and the low byte is blue, as the reply test reads it.
constexpr std::uint32_t red = 0xFFFF0000;
constexpr std::uint32_t blue = 0xFF0000FF;

// A remote-context class of `size` bytes; with `box` given, it declares a 4-byte unsigned field at
// that offset, and without it the class has no field at all.
kit::ClassInfo remoteContextClass(std::size_t size, std::optional<std::size_t> box) {
    kit::ClassInfo info{"WallpaperRemoteContextXPC", size, {}};
    if (box) info.fields.push_back({"box", *box, kit::FieldKind::unsigned32});
    return info;
}

// A snapshot class whose surface reference sits at offset 8, so a size of 16 leaves 8 bytes for
// it.
kit::ClassInfo snapshotClass(std::size_t size) {
    return {"WallpaperSnapshotXPC", size, {{"surface", 8, kit::FieldKind::reference}}};
}

// The framework's own layout of the two classes.
kit::ClassRegistry& framework() {
    // A static registry, so every test in the program shares the same two classes.
    static kit::ClassRegistry registry({remoteContextClass(16, 8), snapshotClass(16)});
    return registry;
}

// Red for the first second, blue for the second, 64 x 36 (turned by `rotation`); made once.
fs::path redThenBlue(int rotation = 0) {
    // The file name carries the rotation, and an existing file is reused, so each variant is
    // encoded at most once in the media folder.
    const auto file = test::mediaFolder() / ("red-then-blue-r" + std::to_string(rotation) + ".mp4");
    if (fs::exists(file)) return file;
    // The filter fills the frame with blue from t ≥ 1 s, so 0–1 s is red and 1–2 s is blue; the
    // key-frame interval of 5 gives seeks nearby frames to land on.
    return test::makeVideo(file, {.width = 64, .height = 36, .seconds = 2.0, .colour = "red", .rotation = rotation,
                                  .filter = "drawbox=c=blue:t=fill:enable='gte(t,1)'", .keyFrameInterval = 5});
}

struct RemoteObjectsTest : ::testing::Test {
    int count(const std::string& text) const { return test::logCount(log, text); }
    // The bundle-resources path points at a "none" folder that is never created, so the only video
    // a snapshot can use is the one the test passes.
    RemoteObjectSources sources(kit::ClassRegistry& classes) {
        return {.classes = &classes, .lookup = {.bundleResources = documents / "none"}, .log = &log};
    }

    test::TempDir documents;
    ExtensionLog log{documents.path()};
};

// The surface inside a snapshot object, as the agent reads it.
std::shared_ptr<surfaces::IOSurface> surfaceOf(const kit::Value& snapshot) {
    // Any mismatch returns null rather than failing, so the callers' ASSERT_TRUE reports it.
    const kit::Object* object = snapshot.asObject();
    if (object == nullptr || object->className != "WallpaperSnapshotXPC") return nullptr;
    const kit::Value* slot = object->field("surface");
    // The field is an optional; an empty one means no surface travelled.
    if (slot == nullptr || slot->asOptional() == nullptr || !slot->asOptional()->wrapped) return nullptr;
    return surfaces::IOSurface::fromValue(**slot->asOptional()->wrapped);
}

using RemoteContextObjects = RemoteObjectsTest;

// The identifier is a 4-byte value. It fits where offset + 4 ≤ size, and without a declared field
// it goes right after the 8-byte header. So 12 bytes fit (8 + 4), 11 do not, box 20 in 24 fits,
// and box 21 in 24 overruns by one.
TEST_F(RemoteContextObjects, TheIdentifierGoesWhereTheLayoutHasRoomElseNothingIsMade) {
    struct Case {
        const char* what;
        kit::ClassInfo cls;
        std::optional<std::ptrdiff_t> writtenAt;  // none: refused
    };
    const Case cases[] = {
        {"the framework's layout", remoteContextClass(16, 8), 8},
        {"no box, 12 bytes: after the header", remoteContextClass(12, std::nullopt), 8},
        {"no box, 11 bytes", remoteContextClass(11, std::nullopt), std::nullopt},
        {"box exactly 4 bytes short of the size", remoteContextClass(24, 20), 20},
        {"box 3 bytes short of the size", remoteContextClass(24, 21), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit::ClassRegistry classes({c.cls});
        // The count is taken before each call, so a refusal must add exactly one error line.
        const int refusedBefore = count("  ERROR: WallpaperRemoteContextXPC layout unexpected");
        const auto object = createRemoteContextXPC(0xCAFE1234, sources(classes));
        if (!c.writtenAt) {
            EXPECT_FALSE(object);
            EXPECT_EQ(count("  ERROR: WallpaperRemoteContextXPC layout unexpected"), refusedBefore + 1);
            continue;
        }
        ASSERT_TRUE(object);
        const kit::Object* fields = object->asObject();
        ASSERT_NE(fields, nullptr);
        EXPECT_EQ(fields->className, "WallpaperRemoteContextXPC");
        // Such a class still yields an object, but it exposes no box to read back.
        if (c.cls.fields.empty()) continue;  // a class without the field shows none of it
        ASSERT_NE(fields->field("box"), nullptr);
        EXPECT_EQ(fields->field("box")->asUnsigned32(), 0xCAFE1234u);
    }
    // Each refusal logs the offset it tried and the class size, once per refused case.
    EXPECT_EQ(count("  ERROR: WallpaperRemoteContextXPC layout unexpected (offset 8, size 11)"), 1);
    EXPECT_EQ(count("  ERROR: WallpaperRemoteContextXPC layout unexpected (offset 21, size 24)"), 1);

    // A registry lacking the class gives a different error from a layout refusal.
    kit::ClassRegistry without({snapshotClass(16)});
    EXPECT_FALSE(createRemoteContextXPC(7, sources(without)));
    EXPECT_EQ(count("  ERROR: Could not create WallpaperRemoteContextXPC"), 1);
}

using SnapshotRequests = RemoteObjectsTest;

// Size 15 leaves 7 bytes after the reference at offset 8, so the class is refused; a registry
// without the class fails with its own line.
TEST_F(SnapshotRequests, TheSnapshotClassNeedsSixteenBytesAndHoldsTheSurface) {
    const auto surface = surfaces::IOSurface::create(4, 2);
    ASSERT_TRUE(surface);
    kit::ClassRegistry small({snapshotClass(15)});
    EXPECT_FALSE(createSnapshotXPC(surface, sources(small)));
    EXPECT_EQ(count("  [Snapshot] WallpaperSnapshotXPC layout unexpected (size 15)"), 1);
    kit::ClassRegistry missing({remoteContextClass(16, 8)});
    EXPECT_FALSE(createSnapshotXPC(surface, sources(missing)));
    EXPECT_EQ(count("  [Snapshot] Failed to create WallpaperSnapshotXPC"), 1);

    kit::ClassRegistry exact({snapshotClass(16)});
    const auto object = createSnapshotXPC(surface, sources(exact));
    ASSERT_TRUE(object);
    const auto held = surfaceOf(*object);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->width(), 4);
    EXPECT_EQ(held->height(), 2);
    EXPECT_EQ(held->pixelFormat(), 0x42475241u);
    // At least 4 pixels × 4 bytes; a row may be padded beyond that.
    EXPECT_GE(held->bytesPerRow(), 16);
}

// The time is taken modulo the 2 s length. For example, 51/2 = 25.5 s gives 1.5 s (blue) and 53/2
// = 26.5 s gives 0.5 s (red). No time and an invalid time both fall back to the first frame.
TEST_F(SnapshotRequests, TheFrameIsTakenAtThePlayingPositionModuloTheDuration) {
    struct Case {
        const char* what;
        std::optional<media::MediaTime> time;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"no time: the first frame", std::nullopt, red},
        {"0.5 s", media::MediaTime(1, 2), red},
        {"1.5 s", media::MediaTime(3, 2), blue},
        {"25.5 s of a 2 s loop: 1.5 s", media::MediaTime(51, 2), blue},
        {"26.5 s of a 2 s loop: 0.5 s", media::MediaTime(53, 2), red},
        {"an invalid time: the first frame", media::MediaTime::invalid(), red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto snapshot = createSnapshotViaRuntime(redThenBlue(), c.time, sources(framework()));
        ASSERT_TRUE(snapshot);
        const auto surface = surfaceOf(*snapshot);
        ASSERT_TRUE(surface);
        EXPECT_EQ(surface->width(), 64);
        EXPECT_EQ(surface->height(), 36);
        // H.264 moves colours a little.
        const std::uint32_t pixel = surface->pixel(32, 18);
        for (int shift : {0, 8, 16, 24}) {
            // Each of the four bytes may drift by up to 12 from the pure colour.
            EXPECT_NEAR(static_cast<int>(pixel >> shift & 0xFF), static_cast<int>(c.colour >> shift & 0xFF), 12)
                << std::hex << pixel;
        }
    }
}

TEST_F(SnapshotRequests, ARotatedVideoComesOutUprightAtFullSize) {
    const auto snapshot = createSnapshotViaRuntime(redThenBlue(90), std::nullopt, sources(framework()));
    ASSERT_TRUE(snapshot);
    const auto surface = surfaceOf(*snapshot);
    ASSERT_TRUE(surface);
    // A rotation of 90 swaps the stored 64 × 36 to an upright 36 × 64.
    EXPECT_EQ(surface->width(), 36);
    EXPECT_EQ(surface->height(), 64);
}

TEST_F(SnapshotRequests, WithoutAnyVideoOrFrameNothingIsMadeAndTheReasonIsLogged) {
    // With no file given and the bundle path empty, the runtime has nothing to read.
    EXPECT_FALSE(createSnapshotViaRuntime(std::nullopt, std::nullopt, sources(framework())));
    EXPECT_EQ(count("  [Snapshot] No video file found"), 1);
    const auto broken = test::makeCorruptFile(documents / "broken.mp4");
    // A corrupt file is found but yields no frame, which is logged on a separate line.
    EXPECT_FALSE(createSnapshotViaRuntime(broken, media::MediaTime(1, 1), sources(framework())));
    EXPECT_EQ(count("  [Snapshot] Failed to get video frame: "), 1);
}

TEST_F(SnapshotRequests, TheSurfaceTravelsWithTheReplyAndTheAgentReadsItsPixels) {
    // Two connected ends: the agent speaks the agent protocol, the extension the extension one.
    auto [agent, extension] = kit::Connection::pair({{std::string(kit::agentProtocolName)}, "agent", {}, {}},
                                                    {{std::string(kit::extensionProtocolName)}, "extension", {}, {}});
    extension->setExportedObject(
        [this](kit::IncomingCall, kit::Reply reply) {
            const kit::ObjectReply answer{reply};
            // Every incoming call is answered with the snapshot at 1.5 s, which falls in the blue
            // half.
            answer(createSnapshotViaRuntime(redThenBlue(), media::MediaTime(3, 2), sources(framework())));
        },
        kit::allowedClassSet([](std::string_view) { return true; }));
    agent->resume();
    extension->resume();
    // The single argument is an empty value standing for the id; the reply comes back as two
    // arguments, the first an optional object.
    const kit::CallResult result = agent->callAndWait("snapshotWithId:reply:", {kit::Value::none()});
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.arguments().size(), 2u);
    const kit::Optional* object = result.arguments()[0].asOptional();
    ASSERT_TRUE(object && object->wrapped);
    const auto surface = surfaceOf(**object->wrapped);
    ASSERT_TRUE(surface);
    // Blue at (10, 10): the low byte near 0xFF and bits 16–23 (red) near 0, within the same
    // tolerance of 12.
    EXPECT_NEAR(static_cast<int>(surface->pixel(10, 10) & 0xFF), 0xFF, 12);  // blue
    EXPECT_NEAR(static_cast<int>(surface->pixel(10, 10) >> 16 & 0xFF), 0, 12);
}

}  // namespace
}  // namespace vividra::extension
