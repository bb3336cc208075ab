// The extension keys a display as the application does, on a real X display: the RandR
// output's number while the monitor reports no EDID, its UUID once the output carries one.
#include <gtest/gtest.h>

#include <xcb/randr.h>

// Qt's "forever" keyword macro (from the precompiled header) would rewrite a name of the
// extension's layer tree; nothing here uses the keyword.
#undef forever

#include "Platform/X11/Connection.hpp"
#include "Platform/X11/Outputs.hpp"
#include "Platform/X11/WindowServer.hpp"
#include "Skyloom/Platform/Screens.hpp"
#include "SkyloomExtension/State/ManagedDesktop.hpp"
#include "SkyloomExtension/State/WallpaperState.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/SystemWallpaper/DisplayIdentity.hpp"

namespace vividra {
namespace {

// The application's keys and the extension's, screen by screen.
void expectSameKeys(extension::ManagedDesktop& desktop, bool expectUuid) {
    const auto screens = platform::X11Screens().screens();
    ASSERT_FALSE(screens.empty());
    for (const auto& screen : screens) {
        EXPECT_EQ(desktop.displayKey(screen.number), platform::displayKey(screen)) << screen.name;
        EXPECT_EQ(screen.uuid.has_value(), expectUuid) << screen.name;
    }
}

TEST(DisplayIdentityGuiTest, TheExtensionsKeyOfTheRealOutputIsTheApplications) {
    test::TempDir documents;
    extension::ExtensionLog log(documents.path());
    platform::MemoryUserDefaults defaults;
    extension::WallpaperState state(defaults, log);
    extension::VideoLibrary library(documents.path(), platform::SystemClock::shared(), log);
    platform::NotificationCenter notifications(documents / "notify");
    extension::SerialQueue queue("test.lifecycle");
    extension::ManagedDesktop desktop({.documents = documents.path(),
                                       .state = &state,
                                       .library = &library,
                                       .lowPowerMode = std::make_shared<platform::FakeLowPowerMode>(),
                                       .windowServer = std::make_shared<platform::X11WindowServer>(),
                                       .notifications = &notifications,
                                       .queue = &queue,
                                       .log = &log,
                                       .recomputePolicy = [] {}});
    expectSameKeys(desktop, false);

    // Give the first output an EDID, as a real monitor reports one.
    x11::Connection x;
    const auto output = x11::outputs(x).front();
    ASSERT_NE(output.number, 0u) << "Xvfb reports its screen as a RandR output";
    std::string edid("\x00\xFF\xFF\xFF\xFF\xFF\xFF\x00", 8);
    edid += std::string(120, 'E');
    auto checked = xcb_request_check(
        x.get(), xcb_randr_change_output_property_checked(x.get(), output.number, x.atom("EDID"), XCB_ATOM_INTEGER, 8,
                                                          XCB_PROP_MODE_REPLACE, 128, edid.data()));
    ASSERT_EQ(checked, nullptr) << "the server refused the EDID";
    expectSameKeys(desktop, true);
    EXPECT_EQ(desktop.displayKey(output.number), DisplayIdentity::uuid(edid));
    xcb_randr_delete_output_property(x.get(), output.number, x.atom("EDID"));
    x.sync();
}

}  // namespace
}  // namespace vividra
