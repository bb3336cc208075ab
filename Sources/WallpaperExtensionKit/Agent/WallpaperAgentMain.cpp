// The `WallpaperAgent` command: the fake agent run by hand or by a test.
//
//     WallpaperAgent [--connections N] [--call SELECTOR]... [--choice ID] [--report FILE]
//                    EXTENSION [ARGUMENT...]
//
// Starts EXTENSION, opens N connections (1 by default), makes every --call on each of
// them in order with requests shaped as the agent's (a fresh surface, the choice ID,
// "skyloom-desktop" by default), writes one line per reply ("<connection>\t<selector>\t
// <reply>") to FILE or standard output, ends the connections and the extension, and
// exits with 0, or 1 when a call got no reply or a reply came twice (each fault is
// written to standard error), or 2 for a usage error.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "WallpaperExtensionKit/Agent/AgentRequests.hpp"
#include "WallpaperExtensionKit/Agent/FakeAgent.hpp"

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

// The arguments of `operation`, shaped as the agent sends them.
List argumentsOf(const Operation& operation, const Uuid& surface, const std::string& choice) {
    const std::string_view selector = operation.selector;
    if (selector == "acquireWithId:request:reply:") {
        return {agentRequests::surfaceID(surface), agentRequests::creationRequest(agentRequests::Creation::forChoice(choice))};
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
                 "EXTENSION [ARGUMENT...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int connections = 1;
    std::vector<const Operation*> calls;
    std::string choice = "skyloom-desktop";
    std::string report;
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

    std::vector<std::string> faults;
    try {
        FakeAgent agent(options);
        for (int number = 1; number <= connections; ++number) {
            const auto session = agent.connect();
            for (const Operation* operation : calls) {
                const CallResult result =
                    session->call(std::string(operation->selector), argumentsOf(*operation, randomUuid(), choice));
                out << number << '\t' << operation->selector << '\t'
                    << (result.ok() ? describe(Value::list(result.arguments())) : std::string("error: ") + result.error().what())
                    << '\n';
            }
        }
        out.flush();
        for (const auto& session : agent.sessions()) session->close();
        faults = agent.faults();
        agent.terminateExtension();
    } catch (const std::exception& error) {
        std::cerr << "WallpaperAgent: " << error.what() << "\n";
        return 1;
    }
    for (const std::string& fault : faults) std::cerr << "WallpaperAgent: " << fault << "\n";
    return faults.empty() ? 0 : 1;
}
