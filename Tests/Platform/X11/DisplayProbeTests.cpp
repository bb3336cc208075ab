// Whether an X display answers: a display nothing serves, an unparsable name, and a server
// on loopback TCP that greets the client in each way the protocol allows, or never.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "Platform/X11/DisplayProbe.hpp"
#include "Support/LoopbackXServer.hpp"
#include "Support/UnusedDisplay.hpp"

namespace {

using namespace std::chrono_literals;
using vividra::test::LoopbackXServer;
using vividra::x11::displayAnswers;

// A little-endian CARD16 and CARD32, as a client of byte order 'l' reads them.
std::string card16(std::uint16_t value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; }
std::string card32(std::uint32_t value) { return card16(value & 0xFFFF) + card16(value >> 16); }

// The server's greeting: "Success" with a set-up of no vendor, formats nor screens.
std::string success() {
    std::string greeting = std::string{1, 0} + card16(11) + card16(0) + card16(8);
    greeting += card32(1) + card32(0x00400000) + card32(0x001FFFFF) + card32(0);
    greeting += card16(0) + card16(0xFFFF) + std::string(8, '\0') + std::string(4, '\0');
    return greeting;
}

// "Failed" (0) or "Authenticate" (2), with a reason padded to four bytes.
std::string refusal(char status, std::string reason) {
    const auto length = static_cast<char>(status == 0 ? reason.size() : 0);
    reason.resize((reason.size() + 3) / 4 * 4, '\0');
    return std::string{status, length} + card16(11) + card16(0) + card16(static_cast<std::uint16_t>(reason.size() / 4)) +
           reason;
}

TEST(DisplayProbe, ADisplayNothingServesOrANameThatIsNoDisplayDoesNotAnswer) {
    const std::string number = std::to_string(vividra::test::unusedDisplayNumber());
    for (const std::string& name : {":" + number, ":" + number + ".0", "unix:" + number, "127.0.0.1:" + number,
                                   std::string("not a display"), std::string(":")}) {
        EXPECT_FALSE(displayAnswers(name, 10s)) << name;
    }
}

TEST(DisplayProbe, AnswersOnlyWhenTheServerAcceptsTheSetUp) {
    const struct {
        const char* server;
        std::optional<std::string> greeting;  // none: the server closes the connection
        bool answers;
    } cases[] = {
        {"accepts", success(), true},
        {"refuses", refusal(0, "No protocol specified\n"), false},
        {"asks for more authentication", refusal(2, "XDM-AUTHORIZATION-1 needed"), false},
        {"closes the connection", std::nullopt, false},
    };
    for (const auto& row : cases) {
        LoopbackXServer server;
        std::jthread serving([&] {
            if (server.takeClient() != 'l') return;
            if (row.greeting) server.send(*row.greeting); else server.closeClient();
        });
        EXPECT_EQ(displayAnswers(server.display(), 10s), row.answers) << row.server;
    }
}

TEST(DisplayProbe, AServerThatNeverGreetsDoesNotAnswerAndTheAbandonedAttemptEndsByItself) {
    LoopbackXServer server;
    EXPECT_FALSE(displayAnswers(server.display(), 300ms));
    // The attempt reached the server and waits for its greeting past the bound.
    ASSERT_EQ(server.takeClient(), 'l');
    // A late greeting ends it: it closes its connection, though no one waits for it now.
    server.send(success());
    EXPECT_TRUE(server.clientClosed());
}

}  // namespace
