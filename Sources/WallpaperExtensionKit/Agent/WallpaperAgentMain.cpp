// The `WallpaperAgent` command: the fake agent run by hand or by a test.
//
//     WallpaperAgent [--connections N] [--call SELECTOR]... [--choice ID] [--report FILE]
//                    [--present] EXTENSION [ARGUMENT...]
//
// Makes the extension's cache folder (see agentRequests::makeCacheDirectory), starts
// EXTENSION, opens N connections (1 by default), makes every --call on each of
// them in order with requests shaped as the agent's (a fresh surface, the choice ID,
// "skyloom-desktop" by default), writes one line per reply ("<connection>\t<selector>\t
// <reply>") to FILE or standard output, ends the connections and the extension, and
// exits with 0, or 1 when a call got no reply or a reply came twice (each fault is
// written to standard error), or 2 for a usage error.
//
// With --present the agent also shows what the extension draws: one desktop window per
// screen of $DISPLAY; every remote context an acquire reply names is shown (connection N
// on screen N-1, wrapping) through a surface channel of its own, and an acquire asks for
// the size of that screen (its pixels at scale 1, its RandR output as the display). Each connection then
// keeps one surface for all its calls, and after the --calls the agent reads further
// selectors from standard input, one a line, each made on the last connection's surface,
// until the input ends.

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "WallpaperExtensionKit/Agent/AgentRequests.hpp"
#include "WallpaperExtensionKit/Agent/FakeAgent.hpp"
#include "WallpaperExtensionKit/Presenter/Presenter.hpp"
#include "WallpaperExtensionKit/Surfaces/SurfaceChannel.hpp"

namespace {

using namespace vividra::kit;

Uuid randomUuid() {
    std::random_device device;
    Uuid uuid;
    for (std::uint8_t& byte : uuid.bytes) byte = static_cast<std::uint8_t>(device());
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

// The arguments of `operation`, shaped as the agent sends them; an acquisition asks for
// `destination` when given.
List argumentsOf(const Operation& operation, const Uuid& surface, const std::string& choice,
                 const std::optional<agentRequests::Destination>& destination) {
    const std::string_view selector = operation.selector;
    if (selector == "acquireWithId:request:reply:") {
        auto creation = agentRequests::Creation::forChoice(choice);
        if (destination) creation.destination = destination;
        return {agentRequests::surfaceID(surface), agentRequests::creationRequest(creation)};
    }
    if (selector == "updateWithId:request:reply:") {
        return {agentRequests::surfaceID(surface), agentRequests::updateRequest({})};
    }
    if (selector == "invalidateWithId:reply:" || selector == "snapshotWithId:reply:" ||
        selector == "skipShuffledContentWithId:reply:" || selector == "canSkipShuffledContentWithId:reply:") {
        return {agentRequests::surfaceID(surface)};
    }
    if (selector == "provideSettingsViewModelsWithContentTypes:reply:") return {agentRequests::contentTypes()};
    if (selector == "removeChoiceRequestWithChoiceRequest:reply:") return {agentRequests::choiceRequest(choice)};
    if (selector == "addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:") {
        return {agentRequests::choiceRequest(choice), Value::none()};
    }
    if (selector == "selectedChoicesDidChangeFor:reply:") return {agentRequests::choiceIDs({choice})};
    if (selector == "handleDebugRequestFor:reply:") return {agentRequests::debugRequest("status")};
    return List(operation.argumentCount, Value::none());
}

int usage() {
    std::cerr << "usage: WallpaperAgent [--connections N] [--call SELECTOR]... [--choice ID] [--report FILE] "
                 "[--present] EXTENSION [ARGUMENT...]\n";
    return 2;
}

// The context id of the remote context a reply carries (its "box"), if any.
std::optional<std::uint32_t> contextIdIn(const Reflection& value) {
    if (const Value* own = value.value()) {
        if (const Object* object = own->asObject(); object && object->className == "WallpaperRemoteContextXPC") {
            const Value* box = object->field("box");
            return box ? box->asUnsigned32() : std::nullopt;
        }
    }
    for (const auto& child : value.children())
        if (const auto found = contextIdIn(child.value)) return found;
    return std::nullopt;
}

// The presenter and the surface channels of the contexts it shows. A client is let go of
// only here, outside the lock (its end waits for its queue, whose hand-backs take the
// lock), and only after every hand-back is done with it: a hand-back runs under the lock,
// so a queue never holds the last reference to its own client.
class Screens {
public:
    Screens()
        : presenter_([this](std::uint32_t contextId, std::uint32_t generation, int index) {
              std::lock_guard lock(mutex_);
              const auto found = clients_.find(contextId);
              if (found != clients_.end()) found->second->handBack(generation, index);
          }) {}
    ~Screens() {
        std::map<std::uint32_t, std::shared_ptr<vividra::surfaces::SurfaceClient>> clients;
        {
            std::lock_guard lock(mutex_);
            clients.swap(clients_);
        }
        clients.clear();  // each ends its connection before the presenter goes
    }

    // The screen connection `connection` shows its surface on: its size in pixels at scale 1
    // and its RandR output.
    agentRequests::Destination destination(int connection) const {
        const auto screens = presenter_.screens();
        if (screens.empty()) return {};
        const auto& screen = screens[static_cast<std::size_t>(connection - 1) % screens.size()];
        return {{static_cast<double>(screen.frame.width), static_cast<double>(screen.frame.height)},
                1.0,
                screen.number != 0 ? std::optional<std::uint32_t>(screen.number) : std::nullopt};
    }

    void show(FakeAgent& agent, std::uint32_t contextId, int connection) {
        std::shared_ptr<vividra::surfaces::SurfaceClient> ended;
        {
            std::lock_guard lock(mutex_);
            const auto found = clients_.find(contextId);
            if (found != clients_.end() && !found->second->isConnected()) {
                ended = std::move(found->second);
                clients_.erase(found);
            }
        }
        // An ended channel goes (and the presenter forgets its surface) before the next opens.
        ended.reset();
        {
            // Held while the channel opens: a hand-back of its first frames waits for it.
            std::lock_guard lock(mutex_);
            if (!clients_.contains(contextId))
                clients_[contextId] = vividra::surfaces::SurfaceClient::open(agent.openSocket(), contextId, presenter_);
        }
        const std::size_t screens = std::max<std::size_t>(presenter_.screens().size(), 1);
        presenter_.show(contextId, static_cast<std::size_t>(connection - 1) % screens);
    }

private:
    std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<vividra::surfaces::SurfaceClient>> clients_;
    vividra::presenter::Presenter presenter_;
};

}  // namespace

int main(int argc, char** argv) {
    int connections = 1;
    std::vector<const Operation*> calls;
    std::string choice = "skyloom-desktop";
    std::string report;
    bool present = false;
    int index = 1;
    for (; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--connections" && index + 1 < argc) {
            try {
                connections = std::stoi(argv[++index]);
            } catch (const std::exception&) {
                return usage();
            }
            if (connections < 1 || connections > 64) return usage();
        } else if (argument == "--call" && index + 1 < argc) {
            const Operation* operation = findOperation(extensionOperations, argv[++index]);
            if (operation == nullptr) {
                std::cerr << "WallpaperAgent: unknown operation " << argv[index] << "\n";
                return 2;
            }
            calls.push_back(operation);
        } else if (argument == "--choice" && index + 1 < argc) {
            choice = argv[++index];
        } else if (argument == "--report" && index + 1 < argc) {
            report = argv[++index];
        } else if (argument == "--present") {
            present = true;
        } else if (argument.starts_with("--")) {
            return usage();
        } else {
            break;
        }
    }
    if (index >= argc) return usage();
    FakeAgentOptions options;
    options.executable = argv[index];
    options.arguments.assign(argv + index + 1, argv + argc);
    options.captureStandardError = false;

    std::ofstream file;
    if (!report.empty()) {
        file.open(report, std::ios::trunc);
        if (!file) {
            std::cerr << "WallpaperAgent: cannot write " << report << "\n";
            return 2;
        }
    }
    std::ostream& out = report.empty() ? std::cout : file;

    // The cache folder the acquire requests name, made before the extension starts.
    try {
        agentRequests::makeCacheDirectory();
    } catch (const std::filesystem::filesystem_error& error) {
        std::cerr << "WallpaperAgent: " << error.what() << "\n";
    }

    std::vector<std::string> faults;
    try {
        std::unique_ptr<Screens> screens;
        if (present) screens = std::make_unique<Screens>();
        FakeAgent agent(options);
        std::shared_ptr<AgentSession> last;
        Uuid lastSurface;
        const auto make = [&](int number, AgentSession& session, const Operation& operation, const Uuid& surface) {
            const CallResult result =
                session.call(std::string(operation.selector),
                             argumentsOf(operation, present ? surface : randomUuid(), choice,
                                         screens ? std::optional(screens->destination(number)) : std::nullopt));
            out << number << '\t' << operation.selector << '\t'
                << (result.ok() ? describe(Value::list(result.arguments())) : std::string("error: ") + result.error().what())
                << std::endl;
            if (!screens || !result.ok()) return;
            for (const Value& argument : result.arguments())
                if (const auto contextId = contextIdIn(Reflection(argument))) screens->show(agent, *contextId, number);
        };
        for (int number = 1; number <= connections; ++number) {
            last = agent.connect();
            lastSurface = randomUuid();
            for (const Operation* operation : calls) make(number, *last, *operation, lastSurface);
        }
        if (present) {
            for (std::string line; std::getline(std::cin, line);) {
                if (line.empty()) continue;
                const Operation* operation = findOperation(extensionOperations, line);
                if (operation == nullptr) {
                    std::cerr << "WallpaperAgent: unknown operation " << line << "\n";
                    continue;
                }
                make(connections, *last, *operation, lastSurface);
            }
        }
        out.flush();
        for (const auto& session : agent.sessions()) session->close();
        faults = agent.faults();
        screens.reset();
        agent.terminateExtension();
    } catch (const std::exception& error) {
        std::cerr << "WallpaperAgent: " << error.what() << "\n";
        return 1;
    }
    for (const std::string& fault : faults) std::cerr << "WallpaperAgent: " << fault << "\n";
    return faults.empty() ? 0 : 1;
}
