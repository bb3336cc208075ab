// Small documents from the loopback delivery service: the headers sent and received,
// conditional answers, the body bound, TLS verification, the plain-HTTP rule and stopping.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestCertificates.hpp"
#include "WallpaperCore/Delivery/HTTPDataRequest.hpp"
#include "WallpaperCore/Delivery/TransferError.hpp"
#include "WallpaperCore/Delivery/TransportSafety.hpp"

using namespace vividra;
using namespace std::chrono_literals;

namespace {

// Fixture giving each test one plain-HTTP loopback server; the TLS test below builds its own
// server with certificates instead.
class HTTPDataRequestTest : public ::testing::Test {
protected:
    test::LoopbackServer server;
};

}  // namespace

TEST_F(HTTPDataRequestTest, SendsOnlyTheHeadersAskedForAndReadsTheAnswersHeaders) {
    // The extra header is served with spaces around its value, so the check below shows that read
    // header values come back trimmed.
    server.serve("/v1/catalog.json", {.body = "{}", .entityTag = "\"v2\"", .headers = {{"X-Extra", "  spaced  "}}});
    const HTTPDataResponse response =
        httpData::get({.url = server.url("/v1/catalog.json"), .timeout = 5s, .headers = {{"If-None-Match", "\"v1\""}}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{}");
    EXPECT_FALSE(response.bodyExceeded);
    // Header names are looked up here in a different case than served, so lookups ignore case; a
    // header the server never sent yields an empty optional.
    EXPECT_EQ(response.header("etag"), "\"v2\"");
    EXPECT_EQ(response.header("X-EXTRA"), "spaced");
    EXPECT_FALSE(response.header("Last-Modified"));

    // The server records every request it receives; back() is the one just made.
    const auto request = server.requests().back();
    EXPECT_EQ(request.header("If-None-Match"), "\"v1\"");
    EXPECT_FALSE(request.header("User-Agent")) << "no header of the client's own";
    EXPECT_FALSE(request.header("Accept-Encoding"));
}

TEST_F(HTTPDataRequestTest, AnyStatusIsAnAnswer) {
    server.serve("/doc", {.body = "held", .entityTag = "\"v2\""});
    // Sending the tag the server already holds makes it answer 304, and get returns that as an
    // ordinary answer rather than throwing.
    const auto notModified =
        httpData::get({.url = server.url("/doc"), .headers = {{"If-None-Match", "\"v2\""}}});
    EXPECT_EQ(notModified.status, 304);
    EXPECT_TRUE(notModified.body.empty());
    EXPECT_EQ(notModified.header("ETag"), "\"v2\"");

    // A path that was never served answers 404, which is still returned, not thrown.
    const auto missing = httpData::get({.url = server.url("/elsewhere")});
    EXPECT_EQ(missing.status, 404);

    // get follows the redirect itself, so only the answer at the end of the chain is seen.
    server.serve("/moved", {.redirectTo = server.url("/doc").string()});
    const auto redirected = httpData::get({.url = server.url("/moved")});
    EXPECT_EQ(redirected.status, 200);
    EXPECT_EQ(redirected.body, "held");
    EXPECT_EQ(redirected.header("ETag"), "\"v2\"") << "the final answer's headers only";
}

TEST_F(HTTPDataRequestTest, ABodyPastTheBoundIsCutOffAndMarked) {
    const std::string body(100'000, 'x');
    server.serve("/big", {.body = body});
    // A bound equal to the body's length still fits, so nothing is marked.
    const auto fits = httpData::get({.url = server.url("/big"), .maximumBodyBytes = 100'000});
    EXPECT_FALSE(fits.bodyExceeded);
    EXPECT_EQ(fits.body, body);
    // One byte under the body's length sets bodyExceeded, while the status stays the server's 200.
    const auto over = httpData::get({.url = server.url("/big"), .maximumBodyBytes = 99'999});
    EXPECT_TRUE(over.bodyExceeded);
    EXPECT_EQ(over.status, 200);
    EXPECT_EQ(over.body.size(), 100'000u);
}

TEST_F(HTTPDataRequestTest, PlainHTTPToAnotherComputerAndHeaderInjectionAreRefused) {
    try {
        httpData::get({.url = *Url::parse("http://192.0.2.1:9/v1/catalog.json"), .timeout = 5s});
        ADD_FAILURE() << "plain HTTP left this computer";
    } catch (const TransferError& error) {
        EXPECT_STREQ(error.what(), "Unencrypted HTTP is allowed only to this computer.");
    }
    server.serve("/doc", {.body = "x"});
    // A CR LF inside a header value would start a header line of its own; the request is refused
    // with TransferError and, as the next check shows, never reaches the server.
    EXPECT_THROW(httpData::get({.url = server.url("/doc"), .headers = {{"If-None-Match", "\"a\"\r\nX-Evil: 1"}}}),
                 TransferError);
    EXPECT_TRUE(server.requests().empty());
}

// An answer whose header lines pass the bound brought no status: a failure of the
// transfer, not an answer with status 0.
TEST_F(HTTPDataRequestTest, OversizedHeadersFailTheRequest) {
    // A single header of 200 KiB pushes the answer's header lines past the client's bound.
    server.serve("/doc", {.body = "{}", .headers = {{"X-Padding", std::string(200 * 1024, 'a')}}});
    try {
        const auto answer = httpData::get({.url = server.url("/doc"), .timeout = 5s});
        ADD_FAILURE() << "an answer with status " << answer.status;
    } catch (const TransferError& error) {
        // The failure carries curl's bad-reply code and the shared text for oversized headers.
        EXPECT_EQ(error.code(), CURLE_WEIRD_SERVER_REPLY);
        EXPECT_EQ(std::string_view(error.what()), transportSafety::oversizedHeadersText);
    }
}

TEST_F(HTTPDataRequestTest, AStopEndsAHeldAnswer) {
    // The server holds this answer after its first 100 body bytes until release() is called.
    server.serve("/slow", {.body = std::string(10'000, 'x'), .holdAfter = 100});
    std::stop_source stop;
    std::thread stopper([&] {
        // The stop is asked for only once the answer is held, so it interrupts a transfer that is
        // already under way.
        if (server.waitForHeld(1)) stop.request_stop();
    });
    EXPECT_THROW(httpData::get({.url = server.url("/slow")}, stop.get_token()), platform::Cancelled);
    stopper.join();
    // The held answer is released only after the stopper has joined, which ends it on the server's
    // side.
    server.release();
}

TEST(HTTPDataRequestTLSTest, PeerAndHostAreVerified) {
    test::TempDir folder;
    test::TestCertificates certificates{folder.path()};
    test::LoopbackServer server{certificates};
    server.serve("/doc", {.body = "secret"});
    // The third argument names the authority file to trust, with an empty stop token before it.
    EXPECT_EQ(httpData::get({.url = server.url("/doc")}, {}, certificates.authorityFile()).body, "secret");
    // Without that file the system's authorities are used, and they do not know the test
    // authority.
    EXPECT_THROW(httpData::get({.url = server.url("/doc")}), TransferError) << "the system does not know the authority";
    const auto byName = *Url::parse("https://localhost:" + std::to_string(server.port()) + "/doc");
    // Trusting the right authority is not enough when the host name differs from the one the
    // certificate names.
    EXPECT_THROW(httpData::get({.url = byName}, {}, certificates.authorityFile()), TransferError);
    // Only the first, verified request reached the server's handler; neither failed handshake is
    // counted as a request.
    EXPECT_EQ(server.requests().size(), 1u);
}
