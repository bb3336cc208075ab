/*
 * Runs an httplib server on a thread of its own that serves resources registered by path. Every
 * request goes through handle, which records it, takes a shared snapshot of its resource under
 * lock_, and answers 404, a redirect, a fixed status, 304, 416, 206 or 200. Bodies stream through
 * a content provider that can stop at cutAfter or wait at holdAfter until release(). lock_ guards
 * the resources, the records, the sending and held counters and the released flag; changed_
 * signals changes to the held count and the flag.
 */
#include "Support/LoopbackServer.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include <httplib.h>

namespace vividra::test {

namespace {

// Each write to the sink carries at most 256 KiB.
constexpr std::size_t chunkSize = 256 * 1024;

std::string lowercase(std::string_view text) {
    std::string result(text);
    // Converting through unsigned char keeps tolower away from negative char values.
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// The first byte of a single "bytes=<first>-[<last>]" range; none for anything else.
std::optional<std::size_t> rangeStart(const std::string& value) {
    constexpr std::string_view unit = "bytes=";
    // A value that does not start with "bytes=", or that has several ranges, gives none, so the
    // whole body is sent with 200.
    if (value.compare(0, unit.size(), unit) != 0 || value.find(',') != std::string::npos) return std::nullopt;
    const auto dash = value.find('-', unit.size());
    // A suffix range such as "bytes=-500" has its dash right after the unit and gives none.
    // "bytes=100-" and "bytes=100-199" both give 100, since the last byte is ignored.
    if (dash == std::string::npos || dash == unit.size()) return std::nullopt;
    try {
        // stoull throws on text without digits and on overflow; both cases give none.
        return static_cast<std::size_t>(std::stoull(value.substr(unit.size(), dash - unit.size())));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    // Headers are stored in lower case, so lower-casing the name asked for makes the lookup ignore
    // case.
    const auto found = headers.find(lowercase(name));
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

LoopbackServer::LoopbackServer(Connections connections)
    : secure_(false), connections_(connections), server_(std::make_unique<httplib::Server>()) {
    start();
}

LoopbackServer::LoopbackServer(const TestCertificates& certificates)
    : secure_(true),
      server_(std::make_unique<httplib::SSLServer>(certificates.serverCertificate(), certificates.serverKey())) {
    start();
}

void LoopbackServer::start() {
    if (!server_->is_valid()) throw std::runtime_error("loopback server: invalid set-up");
    // Each held response occupies one worker, so up to 32 workers let many responses be held at
    // once.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    if (connections_ == Connections::keepAlive) {
        server_->set_keep_alive_max_count(1000);
        server_->set_keep_alive_timeout(1);
        // An answer's head and body go in separate writes: without this the body of a
        // kept connection waits for the client's delayed acknowledgement (40 ms).
        server_->set_tcp_nodelay(true);
    } else {
        // One response per connection: an idle kept-alive connection would hold the
        // server's shutdown for its whole keep-alive time.
        server_->set_keep_alive_max_count(1);
    }
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        handle(&request, &response);
    });
    // The system picks a free port, so servers in tests running side by side do not clash.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind");
    // listen_after_bind blocks this thread until stop().
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing to a server that is not listening yet, which would then listen for ever.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    // Release comes first: otherwise a worker waiting in the content provider would never return.
    release();
    server_->stop();
    thread_.join();
}

void LoopbackServer::serve(const std::string& path, Resource resource) {
    const std::lock_guard guard(lock_);
    // Stored as a shared pointer to const, so a response in flight keeps the old resource even
    // when serve replaces it.
    resources_[path] = std::make_shared<const Resource>(std::move(resource));
}

std::string LoopbackServer::origin() const {
    return (secure_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

Url LoopbackServer::url(std::string_view path) const { return *Url::parse(origin() + std::string(path)); }

std::vector<RecordedRequest> LoopbackServer::requests() const {
    const std::lock_guard guard(lock_);
    return requests_;
}

std::vector<RecordedRequest> LoopbackServer::requests(std::string_view path) const {
    std::vector<RecordedRequest> matching;
    // Filters a copy taken under the lock, so no lock is held while matching. Only exact paths
    // match.
    for (auto& request : requests())
        if (request.path == path) matching.push_back(std::move(request));
    return matching;
}

bool LoopbackServer::waitForHeld(std::size_t count) {
    std::unique_lock guard(lock_);
    // Gives true at once if `count` responses are already held, and false if the count is not
    // reached within 20 s.
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return held_ >= count; });
}

void LoopbackServer::release() {
    const std::lock_guard guard(lock_);
    // released_ is never reset, so every later hold passes straight through.
    released_ = true;
    changed_.notify_all();
}

std::size_t LoopbackServer::peakConcurrentResponses() const {
    const std::lock_guard guard(lock_);
    return peakSending_;
}

void LoopbackServer::handle(const void* requestPointer, void* responsePointer) {
    const auto& request = *static_cast<const httplib::Request*>(requestPointer);
    auto& response = *static_cast<httplib::Response*>(responsePointer);
    // This server answers ranges itself (with "If-Range"); the library would slice any
    // answer to a request that carries one.
    const_cast<httplib::Request&>(request).ranges.clear();

    // The request is recorded before the lookup, so requests answered 404 are recorded too.
    RecordedRequest record{.method = request.method, .path = request.path, .headers = {}};
    for (const auto& [name, value] : request.headers) record.headers[lowercase(name)] = value;

    std::shared_ptr<const Resource> resource;
    {
        const std::lock_guard guard(lock_);
        requests_.push_back(record);
        const auto found = resources_.find(request.path);
        // Copying the shared pointer under the lock keeps the resource alive after the lock is
        // dropped.
        if (found != resources_.end()) resource = found->second;
    }
    if (!resource) {
        response.status = 404;
        return;
    }
    // Extra headers go on every answer except 404, including redirects and fixed statuses.
    for (const auto& [name, value] : resource->headers) response.set_header(name, value);
    if (resource->redirectTo) {
        response.set_redirect(*resource->redirectTo, 302);
        return;
    }
    if (resource->status != 200) {
        response.status = resource->status;
        response.set_content(resource->body, "application/octet-stream");
        return;
    }

    // A conditional request for the entity held is answered without the body.
    if (const auto tag = record.header("if-none-match"); tag && resource->entityTag && *tag == *resource->entityTag) {
        response.status = 304;
        response.set_header("ETag", *resource->entityTag);
        return;
    }

    const std::size_t size = resource->body.size();
    std::size_t offset = 0;
    response.status = 200;
    response.set_header("Accept-Ranges", "bytes");
    if (resource->entityTag) response.set_header("ETag", *resource->entityTag);
    if (resource->lastModified) response.set_header("Last-Modified", *resource->lastModified);
    const auto range = record.header("range");
    const auto ifRange = record.header("if-range");
    // If-Range must equal the entity tag or the last-modified text exactly. A resource without
    // that validator never matches, so a stale or unknown If-Range drops the range and the whole
    // body goes with 200.
    const bool current = !ifRange || *ifRange == resource->entityTag || *ifRange == resource->lastModified;
    if (const auto start = range ? rangeStart(*range) : std::nullopt; start && current) {
        if (*start >= size) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        offset = *start;
        // For a 1000-byte body, "bytes=400-" gives offset 400 and "bytes 400-999/1000", followed
        // by 600 body bytes.
        response.status = 206;
        response.set_header("Content-Range",
                            "bytes " + std::to_string(offset) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
    }

    {
        const std::lock_guard guard(lock_);
        // sending_ counts this response from here until the done callback; peakSending_ keeps the
        // highest value it reaches.
        peakSending_ = std::max(peakSending_, ++sending_);
    }
    response.set_content_provider(
        size - offset, "application/octet-stream",
        [this, resource, offset](std::size_t sent, std::size_t remaining, httplib::DataSink& sink) {
            // sent counts bytes of this answer from offset, so cutAfter and holdAfter apply to the
            // answer's body, not to the file. Returning false aborts the answer and closes the
            // connection.
            if (resource->cutAfter && sent >= *resource->cutAfter) return false;
            // The worker waits here, counted in held_, until release(). After release it passes
            // straight on.
            if (resource->holdAfter && sent >= *resource->holdAfter) {
                std::unique_lock guard(lock_);
                ++held_;
                changed_.notify_all();
                changed_.wait(guard, [&] { return released_; });
                --held_;
            }
            std::size_t length = std::min(remaining, chunkSize);
            if (resource->cutAfter) length = std::min(length, *resource->cutAfter - sent);
            if (resource->holdAfter && sent < *resource->holdAfter) length = std::min(length, *resource->holdAfter - sent);
            return sink.write(resource->body.data() + offset + sent, length);
        },
        [this](bool /*success*/) {
            const std::lock_guard guard(lock_);
            // Runs once the answer ends, whether it completed or was aborted.
            --sending_;
        });
}

}  // namespace vividra::test
