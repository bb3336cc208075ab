#pragma once
// A local HTTP (or HTTPS) server on 127.0.0.1 for the delivery code's tests: serves
// resources with validators, single byte ranges (with "If-Range") and 304 answers to an
// "If-None-Match" naming the entity tag held, can cut a body
// off half-way or hold it until released, redirects, answers any status, and records
// every request it receives.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Support/TestCertificates.hpp"
#include "WallpaperCore/Support/Url.hpp"

namespace httplib {
class Server;
}

namespace vividra::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case

    // The value of a header (any case of `name`), or none.
    std::optional<std::string> header(std::string_view name) const;
};

class LoopbackServer {
public:
    struct Resource {
        std::string body = {};
        // A status other than 200 is sent with `body` whole, without validators or ranges.
        int status = 200;
        std::optional<std::string> entityTag = "\"v1\"";
        std::optional<std::string> lastModified = std::nullopt;
        // After this many bytes of the response's body the connection is closed.
        std::optional<std::size_t> cutAfter = std::nullopt;
        // After this many bytes of the response's body it waits until release().
        std::optional<std::size_t> holdAfter = std::nullopt;
        // Answers 302 with this "Location" instead.
        std::optional<std::string> redirectTo = std::nullopt;
        // Further header lines of the answer (any status).
        std::vector<std::pair<std::string, std::string>> headers = {};
    };

    // What becomes of a connection once its response is sent.
    enum class Connections {
        // Closed: a test's server stops at once, with no idle connection to wait for.
        closeEach,
        // Kept for further requests, as a delivery network's servers do (HTTP/1.1
        // keep-alive); stopping the server waits up to 1 s for a kept connection.
        keepAlive,
    };

    // Plain HTTP.
    explicit LoopbackServer(Connections connections = Connections::closeEach);
    // HTTPS with the server certificate of `certificates`.
    explicit LoopbackServer(const TestCertificates& certificates);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Serves `resource` at `path` ("/..."), replacing what was there; other paths get 404.
    void serve(const std::string& path, Resource resource);

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https).
    std::string origin() const;
    // The origin followed by `path`.
    Url url(std::string_view path) const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view path) const;

    // Waits until `count` responses are held at once (true), or gives up after 20 s.
    bool waitForHeld(std::size_t count);
    // Lets every held response, and every later one, go on.
    void release();
    // The most responses that were being sent at the same time.
    std::size_t peakConcurrentResponses() const;

private:
    void start();
    void handle(const void* request, void* response);

    bool secure_;
    Connections connections_ = Connections::closeEach;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<const Resource>> resources_;
    std::vector<RecordedRequest> requests_;
    std::size_t sending_ = 0;
    std::size_t peakSending_ = 0;
    std::size_t held_ = 0;
    bool released_ = false;
};

}  // namespace vividra::test
