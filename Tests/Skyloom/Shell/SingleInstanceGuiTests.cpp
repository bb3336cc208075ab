// The executable as a user starts it, on a 1280×800 desktop with a window manager: the
// first launch shows one window "Vividra" and logs its launch span; closing it keeps the
// process; a second launch hands over what it was given (nothing: the window comes back;
// image files: they are imported) and ends with status 0. The check modes this build
// lacks fail with status 1, the view rendering ends normally.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <csignal>
#include <cstring>
#include <optional>

#include "Platform/FileSystem/Files.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "Support/VirtualDisplay.hpp"
#include "Support/Environment.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace {

namespace fs = std::filesystem;
namespace test = vividra::test;
using namespace std::chrono_literals;

const QString kExecutable = QStringLiteral(VIVIDRA_BUNDLE_DIR "/Contents/MacOS/Vividra");

// A top-level window of the display as the window manager lists it.
struct ClientWindow {
    xcb_window_t id = 0;
    std::string name;
    QRect content;  // in root coordinates
    bool viewable = false;
};

// The managed windows of `display` (its _NET_CLIENT_LIST) named `name`.
std::vector<ClientWindow> clientWindows(const std::string& display, const std::string& name) {
    std::vector<ClientWindow> found;
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    xcb_ewmh_connection_t ewmh;
    if (xcb_connection_has_error(connection) ||
        !xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr)) {
        xcb_disconnect(connection);
        return found;
    }
    const xcb_window_t root = ewmh.screens[0]->root;
    xcb_ewmh_get_windows_reply_t clients;
    if (xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, 0), &clients, nullptr)) {
        for (std::uint32_t index = 0; index < clients.windows_len; ++index) {
            ClientWindow window{.id = clients.windows[index]};
            xcb_ewmh_get_utf8_strings_reply_t title;
            if (xcb_ewmh_get_wm_name_reply(&ewmh, xcb_ewmh_get_wm_name(&ewmh, window.id), &title, nullptr)) {
                window.name.assign(title.strings, title.strings_len);
                xcb_ewmh_get_utf8_strings_reply_wipe(&title);
            }
            if (window.name != name) continue;
            auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window.id), nullptr);
            auto* origin = xcb_translate_coordinates_reply(
                connection, xcb_translate_coordinates(connection, window.id, root, 0, 0), nullptr);
            auto* attributes =
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window.id), nullptr);
            if (geometry && origin) window.content = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
            window.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(geometry);
            std::free(origin);
            std::free(attributes);
            found.push_back(window);
        }
        xcb_ewmh_get_windows_reply_wipe(&clients);
    }
    xcb_ewmh_connection_wipe(&ewmh);
    xcb_disconnect(connection);
    return found;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return value;
}

// Closes `window` as its close button does: the window manager sends the window
// WM_DELETE_WINDOW.
void requestClose(const std::string& display, xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    xcb_disconnect(connection);
}

class SingleInstanceExecutable : public testing::Test {
protected:
    SingleInstanceExecutable() {
        runtime = home / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        fs::create_directories(home / "data");
        fs::create_directories(home / "tmp");
    }

    QProcessEnvironment environment(const std::string& display) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const auto set = [&](const char* name, const fs::path& value) {
            environment.insert(name, QString::fromStdString(value.string()));
        };
        set("HOME", home.path());
        set("XDG_RUNTIME_DIR", runtime);
        set("XDG_DATA_HOME", home / "share");
        set("XDG_CONFIG_HOME", home / "config");
        set("SKYLOOM_DATA_DIR", home / "data");
        set("TMPDIR", home / "tmp");
        environment.insert("SKYLOOM_PERF_LOG", "1");
        environment.insert("DISPLAY", QString::fromStdString(display));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        return environment;
    }

    // A second launch with `arguments`: its exit status once it ended by itself.
    int secondLaunch(const std::string& display, const QStringList& arguments) const {
        QProcess second;
        second.setProcessEnvironment(environment(display));
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(kExecutable, arguments);
        if (!second.waitForFinished(30'000)) return -1;
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
    }

    std::vector<std::string> importTitles() const {
        std::vector<std::string> titles;
        try {
            const auto state = vividra::Json::parse(vividra::platform::files::read(home / "data/state.json"));
            for (const auto& wallpaper : state.value("imports", vividra::Json::array())) {
                titles.push_back(wallpaper.value("title", ""));
            }
        } catch (const std::exception&) {
        }
        return titles;
    }

    test::TempDir home;
    fs::path runtime;
};

TEST_F(SingleInstanceExecutable, ASecondLaunchHandsOverToTheFirstAndEnds) {
    // A desktop of its own, of the size a user might have; the test program's display stays.
    const test::ScopedEnvironment keepDisplay("DISPLAY");
    const test::VirtualDisplay desktop(1280, 800);
    const std::string display = desktop.name();

    QProcess first;
    first.setProcessEnvironment(environment(display));
    std::string log;
    QObject::connect(&first, &QProcess::readyReadStandardError, [&] { log += first.readAllStandardError().toStdString(); });
    first.start(kExecutable, {});
    ASSERT_TRUE(first.waitForStarted(30'000));

    ASSERT_TRUE(test::runUntil([&] { return log.find("app.launch") != std::string::npos; })) << log;
    EXPECT_NE(log.find("Performance debug app.launch "), std::string::npos);
    const std::size_t start = log.find("app.launch");
    const std::string launchLine = log.substr(start, log.find('\n', start) - start);
    EXPECT_NE(launchLine.find("ms ok"), std::string::npos) << launchLine;

    std::vector<ClientWindow> windows;
    ASSERT_TRUE(test::runUntil([&] {
        windows = clientWindows(display, "Vividra");
        return windows.size() == 1 && windows[0].viewable;
    })) << windows.size();
    // Within the screen less 60 each way, centred.
    EXPECT_EQ(windows[0].content, QRect(30, 30, 1220, 740));
    const xcb_window_t id = windows[0].id;

    // Closing keeps the process; a bare second launch brings the same window back. A close
    // in the first moments after the window appears is sometimes lost by Qt's X11 layer:
    // the test closes again, as a user would.
    bool closed = false;
    for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
        requestClose(display, id);
        closed = test::runUntil(
            [&] {
                windows = clientWindows(display, "Vividra");
                return windows.empty() || !windows[0].viewable;
            },
            2s);
    }
    ASSERT_TRUE(closed) << log;
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(secondLaunch(display, {}), 0);
    ASSERT_TRUE(test::runUntil([&] {
        windows = clientWindows(display, "Vividra");
        return windows.size() == 1 && windows[0].viewable;
    }));
    EXPECT_EQ(windows[0].id, id);

    // Two image paths, relative to the second launch's folder: imported in one call, in order.
    test::makeImage(home / "First.png", 64, 36, "red");
    test::makeImage(home / "Second.png", 64, 36, "blue");
    QProcess second;
    second.setProcessEnvironment(environment(display));
    second.setWorkingDirectory(QString::fromStdString(home.path().string()));
    second.start(kExecutable, {"First.png", "Second.png"});
    ASSERT_TRUE(second.waitForFinished(30'000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(test::runUntil([&] { return importTitles().size() == 2; })) << log;
    EXPECT_EQ(importTitles(), (std::vector<std::string>{"Second", "First"}));
    EXPECT_EQ(clientWindows(display, "Vividra").size(), 1u);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(30'000));
    EXPECT_EQ(first.exitCode(), 0);
}

// The check modes run in their own process, never handing over: the delivery check without
// its wallpaper fails at once with status 1 and its report on standard output; the view
// rendering runs in its own process and, asked to end by SIGTERM, ends with its status 143.
TEST_F(SingleInstanceExecutable, CheckModesNeverHandOver) {
    QProcess delivery;
    // No X display at all: the offscreen checks must not need one.
    QProcessEnvironment withoutDisplay = environment(":999");
    withoutDisplay.insert("QT_QPA_PLATFORM", "offscreen");
    withoutDisplay.remove("VIVIDRA_DELIVERY_CHECK_ID");
    delivery.setProcessEnvironment(withoutDisplay);
    delivery.start(kExecutable, {"--delivery-check"});
    EXPECT_TRUE(delivery.waitForFinished(120'000));
    EXPECT_EQ(delivery.exitCode(), 1) << delivery.readAllStandardError().toStdString();
    const std::string report = delivery.readAllStandardOutput().toStdString();
    EXPECT_NE(report.find("\"delivery-integration\""), std::string::npos) << report;
    // The view rendering runs for minutes: once it says it has started, it is asked to end.
    QProcess render;
    QProcessEnvironment offscreen = environment(":999");
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    render.setProcessEnvironment(offscreen);
    render.start(kExecutable, {"--render-views"});
    std::string renderLog;
    EXPECT_TRUE(test::runUntil([&] {
        render.waitForReadyRead(50);
        renderLog += render.readAllStandardError().toStdString();
        return renderLog.find("Rendering with Qt's software scene graph") != std::string::npos ||
               render.state() == QProcess::NotRunning;
    }, 60s)) << renderLog;
    EXPECT_EQ(render.state(), QProcess::Running) << renderLog;
    // No instance was claimed for them.
    EXPECT_FALSE(fs::exists(runtime / "vividra"));
    // Stopped, it still draws every scene (without its waits) before it ends.
    render.terminate();
    EXPECT_TRUE(render.waitForFinished(180'000));
    EXPECT_EQ(render.exitStatus(), QProcess::NormalExit) << renderLog;
    EXPECT_EQ(render.exitCode(), 143) << renderLog;
}

}  // namespace
