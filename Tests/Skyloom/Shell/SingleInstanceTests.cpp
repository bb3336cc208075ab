// One application per user and data folder: the lock and the socket, the message a later
// launch hands over, and what the first makes of it.
#include <gtest/gtest.h>

#include <QLocalSocket>

#include <atomic>
#include <thread>

#include "Skyloom/Shell/SingleInstance.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
namespace test = vividra::test;
using vividra::shell::SingleInstance;
namespace handOver = vividra::shell::handOver;
using namespace std::chrono_literals;

TEST(SingleInstanceMessage, RoundTripsTextsAndRefusesAnythingElse) {
    const std::vector<std::string> items{"vividra://library", "file:///a%20b.png", "", "ünïcode"};
    const QByteArray message = handOver::encode(items);
    // The encoded message is a four-byte header followed by the body, and the header's last two
    // bytes hold the body length, high byte first: a 300-byte body gives 0x01 then 0x2C.
    ASSERT_GE(message.size(), 4);
    EXPECT_EQ(static_cast<std::size_t>(message.size() - 4),
              (static_cast<std::uint8_t>(message[2]) << 8) | static_cast<std::uint8_t>(message[3]));
    // decode takes only the body, so the header is cut off with mid(4) before the items come back
    // unchanged, the empty string and non-ASCII text included.
    EXPECT_EQ(handOver::decode(message.mid(4)), items);
    // An empty list round-trips to an empty vector, not to nullopt, so "nothing given" stays
    // distinct from "refused".
    EXPECT_EQ(handOver::decode(handOver::encode({}).mid(4)), std::vector<std::string>{});

    // An object, a non-string element, a null element, a truncated array, an empty body and a bare
    // string each decode to nullopt.
    for (const QByteArray& body : {QByteArray("{}"), QByteArray("[1]"), QByteArray("[\"a\", null]"),
                                  QByteArray("[\"a\""), QByteArray(""), QByteArray("\"a\"")}) {
        EXPECT_EQ(handOver::decode(body), std::nullopt) << body.toStdString();
    }
    // A well-formed array is still refused once the body is longer than maximumBytes.
    const QByteArray huge = "[\"" + QByteArray(handOver::maximumBytes, 'x') + "\"]";
    EXPECT_EQ(handOver::decode(huge), std::nullopt);
}

TEST(SingleInstanceName, OnePerDataFolderWhateverItsSpelling) {
    // The name is "vividra-" plus 16 characters, and a trailing slash or "." and ".." segments
    // give the same name for the same folder.
    const std::string name = SingleInstance::name("/home/me/.local/share/Skyloom");
    EXPECT_TRUE(name.starts_with("vividra-"));
    EXPECT_EQ(name.size(), 8u + 16u);
    EXPECT_EQ(SingleInstance::name("/home/me/.local/share/Skyloom/"), name);
    EXPECT_EQ(SingleInstance::name("/home/me/.local/share/./x/../Skyloom"), name);
    EXPECT_NE(SingleInstance::name("/home/me/.local/share/Skyloom Preview"), name);
}

class SingleInstanceTest : public testing::Test {
protected:
    // Hands `items` over from another thread, as a second process would, while the test's
    // main thread serves the first instance.
    std::vector<std::string> handedOver(SingleInstance& first, const std::vector<std::string>& items) {
        std::optional<std::vector<std::string>> received;
        first.onRequest = [&](std::vector<std::string> request) { received = std::move(request); };
        // -1 means the second thread has not finished yet; handOver blocks, so it runs off the
        // main thread while runUntil turns the event loop that serves the first instance.
        std::atomic<int> confirmed{-1};
        std::thread second([&] { confirmed = SingleInstance::handOver(folder(), "test", items, 10s) ? 1 : 0; });
        const bool arrived = test::runUntil([&] { return received.has_value() && confirmed >= 0; });
        // The thread is joined before `received` and `confirmed` leave scope, because the lambdas
        // hold references to them.
        second.join();
        EXPECT_TRUE(arrived);
        EXPECT_EQ(confirmed, 1);
        // "(nothing)" makes a lost hand-over fail the comparison instead of passing as an empty
        // request.
        return received.value_or(std::vector<std::string>{"(nothing)"});
    }

    fs::path folder() const { return runtime / "vividra"; }

    test::TempDir runtime;
};

TEST_F(SingleInstanceTest, TheFirstHoldsTheNameAndReceivesWhatLaterLaunchesHandOver) {
    auto first = SingleInstance::claim(folder(), "test");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SingleInstance::claim(folder(), "test"), nullptr);
    // Another data folder runs beside it.
    EXPECT_NE(SingleInstance::claim(folder(), "other"), nullptr);

    EXPECT_EQ(handedOver(*first, {"file:///a.png", "file:///b.png"}),
              (std::vector<std::string>{"file:///a.png", "file:///b.png"}));
    // An empty list still arrives as one request, as a bare second launch sends.
    EXPECT_EQ(handedOver(*first, {}), std::vector<std::string>{});
}

TEST_F(SingleInstanceTest, ANewFirstTakesOverTheNameOfOneThatEnded) {
    auto first = SingleInstance::claim(folder(), "test");
    ASSERT_NE(first, nullptr);
    const fs::path socket = first->socketPath();
    first.reset();
    // Its socket may still lie there (a process that crashed leaves it).
    auto next = SingleInstance::claim(folder(), "test");
    ASSERT_NE(next, nullptr);
    // The same name gives the same socket path, so the new claim has to take over a path that may
    // be stale.
    EXPECT_EQ(next->socketPath(), socket);
    EXPECT_EQ(handedOver(*next, {"vividra://library"}), std::vector<std::string>{"vividra://library"});
}

TEST_F(SingleInstanceTest, AHandOverWithoutAFirstInstanceGivesUpAtItsLimit) {
    EXPECT_FALSE(SingleInstance::handOver(folder(), "test", {}, 200ms));
}

TEST_F(SingleInstanceTest, MalformedAndOversizedMessagesAreDroppedAndTheFirstStaysUsable) {
    auto first = SingleInstance::claim(folder(), "test");
    ASSERT_NE(first, nullptr);
    int requests = 0;
    first->onRequest = [&](std::vector<std::string>) { ++requests; };
    // The first message has a three-byte header length but a body that is no array; the second has
    // a header claiming a much longer body. The server closes each connection without calling
    // onRequest.
    for (const QByteArray& message : {QByteArray("\x00\x00\x00\x03{}]", 7), QByteArray("\x7F\xFF\xFF\xFF", 4)}) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(first->socketPath().string()));
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(message);
        socket.flush();
        EXPECT_TRUE(test::runUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(handedOver(*first, {"skyloom://x"}), std::vector<std::string>{"skyloom://x"});
}

TEST_F(SingleInstanceTest, RefusesAFolderThatIsNotTheUsersOwn) {
    fs::create_directories(runtime / "elsewhere");
    // folder() is a symlink to another directory, and claiming through it throws instead of
    // returning null.
    fs::create_directory_symlink(runtime / "elsewhere", folder());
    EXPECT_THROW(SingleInstance::claim(folder(), "test"), std::system_error);
}

}  // namespace
