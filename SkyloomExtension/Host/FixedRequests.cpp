// The requests that neither change surfaces nor build view models: adding a choice, the
// context-menu actions, the download family, the migrations, the shuffle skip and its
// query, debug requests and notifications. Each replies before it returns, never with an
// error; an argument not named here is not read.
#include "SkyloomExtension/Host/RequestReading.hpp"
#include "SkyloomExtension/Host/UrlOpener.hpp"
#include "SkyloomExtension/Host/WallpaperXPCHandler.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Logging/LogText.hpp"
#include "SkyloomExtension/Playback/ShuffleController.hpp"

namespace vividra::extension {

std::optional<std::string_view> WallpaperXPCHandler::menuActionURL(std::string_view identifier) {
    if (identifier == "add-video") return "vividra://add-video";
    if (identifier == "manage-library") return "vividra://library";
    return std::nullopt;
}

// The choice request and the process are not read. The reply always carries no object and no
// error.
void WallpaperXPCHandler::addChoiceRequest(Object /*choiceRequest*/, Object /*process*/, kit::ObjectReply reply) {
    enter("addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:", [reply](auto& self) {
        self.log().trace([] { return "=== ADD CHOICE REQUEST ==="; });
        reply(std::nullopt);
    });
}

void WallpaperXPCHandler::invokeContextMenuAction(Object menuItemID, Object /*groupItemID*/, kit::ErrorReply reply) {
    // The identifier is moved into the closure, so the closure owns it. argumentText writes an
    // absent identifier as "nil" and a non-text one as its description, and neither of those
    // matches an action.
    enter("invokeContextMenuActionWithMenuItemID:groupItemID:reply:", [menuItemID = std::move(menuItemID), reply](auto& self) {
        const std::string identifier = argumentText(menuItemID);
        self.log().write("=== CONTEXT MENU ACTION === identifier: " + identifier);
        if (const auto url = menuActionURL(identifier)) {
            const std::string text(*url);
            self.log().write("  Launching companion app via NSWorkspace: " + text);
            // Whether the URL opened is only logged. The reply below is sent whether or not it
            // opened, and also for an unknown identifier, so no error ever reaches the agent.
            const bool opened = self.opener().open(text);
            self.log().trace([&] { return std::string("  NSWorkspace.open = ") + logText::boolean(opened); });
        }
        reply();
    });
}

// This answers true for every choice without reading its id. That agrees with the download
// requests below, which all succeed without doing anything.
void WallpaperXPCHandler::isChoiceDownloaded(Object /*choiceID*/, kit::BooleanReply reply) {
    enter("isChoiceDownloadedWith:reply:", [reply](auto& self) {
        self.log().trace([] { return "isChoiceDownloaded"; });
        reply(true);
    });
}

// Nothing is downloaded; the request only writes a trace line and answers with no error.
void WallpaperXPCHandler::download(Object /*choiceID*/, kit::ErrorReply reply) {
    enter("downloadWithChoiceID:reply:", [reply](auto& self) {
        self.log().trace([] { return "download"; });
        reply();
    });
}

void WallpaperXPCHandler::pauseDownload(Object /*choiceID*/, kit::ErrorReply reply) {
    // Pause, cancel, resume and remove each answer at once with no error and write nothing to the
    // log.
    enter("pauseDownloadFor:reply:", [reply](auto&) { reply(); });
}

void WallpaperXPCHandler::cancelDownload(Object /*choiceID*/, kit::ErrorReply reply) {
    enter("cancelDownloadFor:reply:", [reply](auto&) { reply(); });
}

void WallpaperXPCHandler::resumeDownload(Object /*choiceID*/, kit::ErrorReply reply) {
    enter("resumeDownloadFor:reply:", [reply](auto&) { reply(); });
}

void WallpaperXPCHandler::removeDownload(Object /*choiceID*/, kit::ErrorReply reply) {
    enter("removeDownloadFor:reply:", [reply](auto&) { reply(); });
}

// The choice is not migrated. The reply holds no object.
void WallpaperXPCHandler::migrateSelectedChoice(Object /*choice*/, kit::ObjectReply reply) {
    enter("migrateSelectedChoiceFor:reply:", [reply](auto& self) {
        self.log().trace([] { return "migrateSelectedChoice"; });
        reply(std::nullopt);
    });
}

void WallpaperXPCHandler::migrate(Object /*from*/, Object /*to*/, kit::ErrorReply reply) {
    enter("migrateFrom:to:reply:", [reply](auto& self) {
        self.log().trace([] { return "migrate"; });
        reply();
    });
}

// The outcome of skip() appears only in the log line. The reply carries no error, even when
// handled is false.
void WallpaperXPCHandler::skipShuffledContent(Object /*id*/, kit::ErrorReply reply) {
    enter("skipShuffledContentWithId:reply:", [reply](auto& self) {
        const bool handled = self.shuffle().skip();
        self.log().write(std::string("=== SKIP SHUFFLED CONTENT === handled=") + logText::boolean(handled));
        reply();
    });
}

void WallpaperXPCHandler::canSkipShuffledContent(Object /*id*/, kit::BooleanReply reply) {
    enter("canSkipShuffledContentWithId:reply:", [reply](auto& self) {
        self.log().trace([] { return "canSkipShuffledContent"; });
        // The answer is whether the shuffle controller is active at the moment the closure runs,
        // not anything read from the id.
        reply(self.shuffle().isActive());
    });
}

void WallpaperXPCHandler::handleDebugRequest(Object /*debugRequest*/, kit::ObjectReply reply) {
    enter("handleDebugRequestFor:reply:", [reply](auto& self) {
        self.log().trace([] { return "handleDebugRequest"; });
        reply(std::nullopt);
    });
}

void WallpaperXPCHandler::handleNotification(Object name, kit::ErrorReply reply) {
    // The name is moved into the closure. The trace lambda refers to it by reference, inside the
    // closure that owns it.
    enter("handleNotificationWithNamed:reply:", [name = std::move(name), reply](auto& self) {
        self.log().trace([&] { return "handleNotification(" + argumentText(name) + ")"; });
        reply();
    });
}

}  // namespace vividra::extension
