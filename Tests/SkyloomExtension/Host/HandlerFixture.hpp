#pragma once
// What the request tests share: a handler on the managed-surface fixture's registry,
// preferences, power monitor and lifecycle queue, with a shuffle controller, the spiral
// recovery, a worker pool, a recording URL opener and settings view models built from the
// fixture's library and folder of its own; exported on the extension's end of a socket pair
// whose other end is the fake agent's session.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Platform/Logging/Log.hpp"
#include "SkyloomExtension/Host/SpiralRecovery.hpp"
#include "SkyloomExtension/Host/UrlOpener.hpp"
#include "SkyloomExtension/Host/WallpaperXPCHandler.hpp"
#include "SkyloomExtension/Playback/ShuffleController.hpp"
#include "SkyloomExtension/Settings/SettingsViewModelBuilder.hpp"
#include "SkyloomExtension/State/ManagedSurfaceFixture.hpp"
#include "WallpaperExtensionKit/Agent/AgentRequests.hpp"
#include "WallpaperExtensionKit/Agent/FakeAgent.hpp"

namespace vividra::extension::handlerTest {

// Records every URL it is asked to open; answers `accepts`.
class RecordingUrlOpener final : public UrlOpener {
public:
    bool open(const std::string& url) override {
        std::lock_guard guard(lock_);
        opened_.push_back(url);
        return accepts;
    }
    std::vector<std::string> opened() const {
        std::lock_guard guard(lock_);
        return opened_;
    }
    bool accepts = true;

private:
    mutable std::mutex lock_;
    std::vector<std::string> opened_;
};

// The framework's classes of the extension's bundle, loaded once for the program.
inline const kit::ClassInfo* frameworkClass(std::string_view name) {
    static kit::ClassRegistry registry{KIT_FULL_FRAMEWORK};
    return registry.lookUpClass(name);
}

// One agent connection: a handler exported on the extension's end of a socket pair, the
// fake agent's session on the other end. Closing it ends both ends.
struct Link {
    std::shared_ptr<WallpaperXPCHandler> handler;
    std::shared_ptr<kit::Connection> extensionEnd;
    std::shared_ptr<kit::AgentSession> agent;

    Link(std::shared_ptr<WallpaperXPCHandler> exported) : handler(std::move(exported)) {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        extensionEnd = kit::Connection::open(
            platform::FileDescriptor(ends[1]),
            kit::ConnectionOptions{{std::string(kit::extensionProtocolName)}, "extension", {}, {}});
        // The connection keeps its handler: the exported object holds it strongly.
        extensionEnd->setExportedObject(
            [handler = handler](kit::IncomingCall call, kit::Reply reply) {
                kit::dispatch(*handler, std::move(call), std::move(reply));
            },
            kit::allowedClassSet([](std::string_view) { return true; }));
        extensionEnd->resume();
        agent = std::make_shared<kit::AgentSession>(platform::FileDescriptor(ends[0]));
    }
    ~Link() {
        agent->close();
        extensionEnd->invalidate();
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    kit::CallResult call(const std::string& selector, kit::List arguments) {
        return agent->call(selector, std::move(arguments));
    }
};

class HandlerFixture : public managedTest::ManagedSurfaceFixture {
protected:
    ~HandlerFixture() override {
        links_.clear();
        lifecycle.sync([] {});
    }

    // The handler's environment: the fixture's objects throughout.
    HandlerEnvironment environment() {
        return {.state = &state,
                .prefs = &prefs,
                .power = monitor.get(),
                .shuffle = shuffle.get(),
                .recovery = &recovery,
                .lifecycleQueue = &lifecycle,
                .workers = &workers,
                .opener = &opener,
                .log = &log,
                .settings = &settings};
    }
    // A new connection with a handler of its own, kept until the fixture ends.
    Link& connect() { return *links_.emplace_back(std::make_unique<Link>(WallpaperXPCHandler::make(environment()))); }
    // The agent's call on the first connection, and its outcome.
    kit::CallResult call(const std::string& selector, kit::List arguments) {
        return first.call(selector, std::move(arguments));
    }
    // How often the log holds the whole line `text`.
    int lines(const std::string& text) const { return count("] " + text + "\n"); }

    platform::ManualClock wallClock{1'000'000.0};
    SpiralRecovery recovery{documents.path(), wallClock, notifications, log};
    WorkerPool workers{2};
    RecordingUrlOpener opener;
    std::shared_ptr<ShuffleController> shuffle =
        ShuffleController::make({.state = &state,
                                 .library = &library,
                                 .prefs = &prefs,
                                 .defaults = &defaults,
                                 .variantSources = {&state, &prefs, monitor.get(), &library},
                                 .scheduler = &scheduler,
                                 .clock = &wallClock,
                                 .log = &log,
                                 .recomputePolicy = [this] { recompute(); },
                                 .randomIndex = [](std::size_t) { return std::size_t{0}; }});
    // The settings view models: the fixture's library, the tiles in its Documents folder.
    SettingsBuildSources settings{.library = &library,
                                  .thumbnails = {documents.path(), documents / "Resources", &log},
                                  .lookUpClass = frameworkClass,
                                  .log = &log};

private:
    std::vector<std::unique_ptr<Link>> links_;

protected:
    Link& first = connect();
    std::shared_ptr<WallpaperXPCHandler>& handler = first.handler;
};

}  // namespace vividra::extension::handlerTest
