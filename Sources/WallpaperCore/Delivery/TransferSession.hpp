#pragma once
// The one process-wide owner of the HTTP client: a libcurl multi handle driven by one
// thread of its own, which makes every callback of every transfer, one at a time (the
// session's serial callback queue).
//
// Every request: request time-out 60 s (connecting, and at most 60 s without data),
// resource time-out 3,600 s for the whole transfer, at most 6 connections per host,
// no cookies, no cache, the header "User-Agent" = AppIdentity::userAgent(). TLS peer
// and host verification are always on. Only "https" is used, or "http" to a loopback
// address; redirects are followed under the same rule.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "WallpaperCore/Delivery/TransferError.hpp"
#include "WallpaperCore/Support/Url.hpp"

namespace vividra {

class HTTPFileTransfer;

class TransferSession {
public:
    // The identifier of one download task, never reused within a session.
    using TaskId = std::uint64_t;

    static constexpr std::chrono::seconds requestTimeout{60};
    static constexpr std::chrono::seconds resourceTimeout{3600};
    static constexpr long maximumConnectionsPerHost = 6;

    // The process-wide session, created on first use and never torn down.
    static TransferSession& shared();

    // `certificateAuthorities`: a PEM file of the authorities to trust instead of the
    // system's (tests); none trusts the system's store.
    explicit TransferSession(std::optional<std::filesystem::path> certificateAuthorities = std::nullopt);
    // Ends every task still running (each completes with a TransferError, keeping its
    // resume data) and stops the thread. A session must outlive the transfers it runs.
    ~TransferSession();
    TransferSession(const TransferSession&) = delete;
    TransferSession& operator=(const TransferSession&) = delete;

    // Creates a download task of `url` into transfer->partialURL(), registers `transfer`
    // under the task's identifier, starts the task and returns its identifier.
    // `resumeData` (the bytes of a resume file) lets the task continue the held body when
    // it belongs to `url` and still fits the partial file; anything else starts afresh.
    TaskId start(std::shared_ptr<HTTPFileTransfer> transfer, const Url& url,
                 std::optional<std::string> resumeData);

    // Cancels a running task; with `producingResumeData` its completion error carries
    // resume data where the body received so far can be continued. A task that has
    // ended already is not affected.
    void cancel(TaskId task, bool producingResumeData);

    class Client;  // the libcurl side (TransferSession.cpp)

private:
    friend class Client;
    // The session's three callbacks: each finds the transfer of `task` under lock_ (the
    // completion removes it), releases the lock and calls the transfer.
    void didWriteData(TaskId task, std::int64_t totalBytesWritten);
    void didFinishDownloading(TaskId task, const std::optional<std::filesystem::path>& location, long status);
    void didComplete(TaskId task, const std::optional<TransferError>& error);
    std::shared_ptr<HTTPFileTransfer> transferOf(TaskId task, bool removing);

    std::mutex lock_;  // guards transfers_
    std::map<TaskId, std::shared_ptr<HTTPFileTransfer>> transfers_;
    std::unique_ptr<Client> client_;
};

}  // namespace vividra
