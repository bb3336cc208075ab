#include "WallpaperCore/Delivery/TransferSession.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "WallpaperCore/Persistence/AppIdentity.hpp"
#include "WallpaperCore/Delivery/HTTPFileTransfer.hpp"
#include "WallpaperCore/Delivery/TransferResumeData.hpp"
#include "WallpaperCore/Delivery/TransportSafety.hpp"
#include "WallpaperCore/Support/Files.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

// Bytes curl hands over per write; larger than its 16 KiB default for fewer writes.
constexpr long receiveBufferSize = 512 * 1024;
// The longest wait of the session thread when nothing happens (curl's timers cut it short).
constexpr int idleWaitMilliseconds = 1000;
// The header bytes one answer may bring (curl itself gives up on one line of 100 KiB).
constexpr std::size_t maximumHeaderBytes = 64 * 1024;

enum class CancelMode { none, plain, producingResumeData };

// Why the client itself ended a task early.
enum class Refusal {
    none,
    status,           // the final status is not 200 or 206: the body is not fetched
    headers,          // the answer's header lines pass maximumHeaderBytes
    range,            // a 206 that does not continue the bytes held
    write,            // the body could not be written to its file
};

using transportSafety::hasPrefixIgnoringCase;

// The first byte position of "bytes <first>-<last>/<total>".
std::optional<std::int64_t> contentRangeStart(std::string_view value) {
    constexpr std::string_view unit = "bytes ";
    if (!hasPrefixIgnoringCase(value, unit)) return std::nullopt;
    value.remove_prefix(unit.size());
    std::int64_t first = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), first);
    if (error != std::errc() || end == value.data() + value.size() || *end != '-') return std::nullopt;
    return first;
}

// How curl reports one header line too long for it, before any body arrived.
bool isHeaderOverflow(CURLcode code) {
#if CURL_AT_LEAST_VERSION(8, 6, 0)
    if (code == CURLE_TOO_LARGE) return true;
#endif
    return code == CURLE_OUT_OF_MEMORY;
}

}  // namespace

// The HTTP client: download tasks on one curl multi handle, driven by one thread. Task
// fields other than `cancelMode` are touched only on that thread once the task is queued.
class TransferSession::Client {
public:
    struct Task {
        TaskId id = 0;
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        Client* client = nullptr;
        std::string url;
        fs::path partial;
        std::optional<TransferResumeData> resume;
        std::atomic<CancelMode> cancelMode{CancelMode::none};

        int file = -1;
        bool bodyBegun = false;
        std::int64_t received = 0;
        long status = 0;
        std::optional<std::string> entityTag;
        std::optional<std::string> lastModified;
        Refusal refusal = Refusal::none;
        int writeError = 0;
        transportSafety::Guard guard;  // the open-socket check of the transport rules
        std::size_t headerBytes = 0;  // of the answer being received
        bool sessionClosing = false;
        char errorText[CURL_ERROR_SIZE] = {};

        Task() = default;
        Task(const Task&) = delete;
        Task& operator=(const Task&) = delete;
        ~Task() {
            if (file >= 0) ::close(file);
            if (easy) curl_easy_cleanup(easy);
            if (headers) curl_slist_free_all(headers);
        }
    };

    Client(TransferSession& session, std::optional<fs::path> certificateAuthorities)
        : session_(session), certificateAuthorities_(std::move(certificateAuthorities)) {
        transportSafety::initialiseLibrary();
        multi_ = curl_multi_init();
        if (!multi_) throw std::runtime_error("libcurl cannot create a session");
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, TransferSession::maximumConnectionsPerHost);
        thread_ = std::thread([this] { run(); });
    }

    ~Client() {
        {
            const std::lock_guard guard(lock_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
        curl_multi_cleanup(multi_);
    }

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    std::unique_ptr<Task> makeTask(const Url& url, const fs::path& partial, const std::optional<std::string>& resumeData,
                                   std::int64_t expectedBytes) {
        auto task = std::make_unique<Task>();
        task->id = nextId_.fetch_add(1);
        task->client = this;
        task->url = url.string();
        task->partial = partial;
        task->resume = usableResumeData(*task, resumeData, expectedBytes);
        configure(*task);
        return task;
    }

    // Queues the task; the session thread starts it.
    void resume(std::unique_ptr<Task> task) {
        {
            const std::lock_guard guard(lock_);
            pending_.push_back(task.get());
            tasks_.emplace(task->id, std::move(task));
        }
        curl_multi_wakeup(multi_);
    }

    void cancel(TaskId id, CancelMode mode) {
        {
            const std::lock_guard guard(lock_);
            const auto found = tasks_.find(id);
            if (found == tasks_.end()) return;
            CancelMode expected = CancelMode::none;
            found->second->cancelMode.compare_exchange_strong(expected, mode);
        }
        curl_multi_wakeup(multi_);
    }

private:
    // Resume data that belongs to this address and still fits the held body.
    static std::optional<TransferResumeData> usableResumeData(const Task& task,
                                                              const std::optional<std::string>& bytes,
                                                              std::int64_t expectedBytes) {
        if (!bytes) return std::nullopt;
        auto data = TransferResumeData::decode(*bytes);
        if (!data || data->url != task.url || data->bytes >= expectedBytes) return std::nullopt;
        std::error_code error;
        if (!fs::is_regular_file(fs::symlink_status(task.partial, error))) return std::nullopt;
        const auto held = fs::file_size(task.partial, error);
        if (error || held < static_cast<std::uintmax_t>(data->bytes)) return std::nullopt;
        return data;
    }

    template <typename Value>
    static void set(CURL* easy, CURLoption option, Value value) {
        if (curl_easy_setopt(easy, option, value) != CURLE_OK)
            throw std::runtime_error("libcurl refused a transfer option");
    }

    void configure(Task& task) {
        task.easy = curl_easy_init();
        if (!task.easy) throw std::runtime_error("libcurl cannot create a transfer");
        CURL* easy = task.easy;
        set(easy, CURLOPT_URL, task.url.c_str());
        task.guard.easy = easy;
        transportSafety::apply(task.guard, task.url, certificateAuthorities_);
        set(easy, CURLOPT_USERAGENT, AppIdentity::userAgent().c_str());
        set(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(TransferSession::requestTimeout.count()));
        // No more than 60 s without a byte, and the whole transfer within the hour.
        set(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(TransferSession::requestTimeout.count()));
        set(easy, CURLOPT_TIMEOUT, static_cast<long>(TransferSession::resourceTimeout.count()));
        set(easy, CURLOPT_BUFFERSIZE, receiveBufferSize);
        set(easy, CURLOPT_ERRORBUFFER, task.errorText);
        set(easy, CURLOPT_PRIVATE, static_cast<void*>(&task));
        set(easy, CURLOPT_HEADERFUNCTION, &Client::onHeader);
        set(easy, CURLOPT_HEADERDATA, static_cast<void*>(&task));
        set(easy, CURLOPT_WRITEFUNCTION, &Client::onBody);
        set(easy, CURLOPT_WRITEDATA, static_cast<void*>(&task));
        if (task.resume) {
            const std::string range = "Range: bytes=" + std::to_string(task.resume->bytes) + "-";
            const std::string ifRange = "If-Range: " + task.resume->validator();
            for (const std::string& line : {range, ifRange}) {
                curl_slist* extended = curl_slist_append(task.headers, line.c_str());
                if (!extended) throw std::bad_alloc();
                task.headers = extended;
            }
            set(easy, CURLOPT_HTTPHEADER, task.headers);
        }
    }

    // Counts each answer's header bytes (a new status line starts a new answer) and ends
    // the transfer when they pass maximumHeaderBytes.
    static size_t onHeader(char* data, size_t size, size_t count, void* context) {
        auto& task = *static_cast<Task*>(context);
        const size_t length = size * count;
        if (std::string_view(data, length).starts_with("HTTP/")) task.headerBytes = 0;
        task.headerBytes += length;
        if (task.headerBytes > maximumHeaderBytes) {
            task.refusal = Refusal::headers;
            return 0;
        }
        return length;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* context) {
        auto& task = *static_cast<Task*>(context);
        return task.client->receive(task, data, size * count);
    }

    size_t receive(Task& task, const char* data, size_t length) noexcept {
        if (length == 0) return 0;
        if (task.cancelMode.load() != CancelMode::none || task.refusal != Refusal::none) return CURL_WRITEFUNC_ERROR;
        if (!task.bodyBegun && !beginBody(task)) return CURL_WRITEFUNC_ERROR;
        for (size_t written = 0; written < length;) {
            const ssize_t count = ::write(task.file, data + written, length - written);
            if (count < 0) {
                if (errno == EINTR) continue;
                task.refusal = Refusal::write;
                task.writeError = errno;
                return CURL_WRITEFUNC_ERROR;
            }
            written += static_cast<size_t>(count);
        }
        task.received += static_cast<std::int64_t>(length);
        try {
            session_.didWriteData(task.id, task.received);
        } catch (...) {
            task.cancelMode.store(CancelMode::plain);
        }
        if (task.cancelMode.load() != CancelMode::none) return CURL_WRITEFUNC_ERROR;
        return length;
    }

    static std::optional<std::string> header(CURL* easy, const char* name) {
        curl_header* found = nullptr;
        if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &found) != CURLHE_OK || !found) return std::nullopt;
        return std::string(found->value);
    }

    // At the first byte of the final response (or at its end when it has no body):
    // refuses a status other than 200 or 206 and a 206 that does not continue the bytes
    // held, then opens the body file (continued for a 206, from its start for a 200).
    bool beginBody(Task& task) noexcept {
        task.bodyBegun = true;
        curl_easy_getinfo(task.easy, CURLINFO_RESPONSE_CODE, &task.status);
        if (task.status != 200 && task.status != 206) {
            task.refusal = Refusal::status;
            return false;
        }
        if (auto tag = header(task.easy, "ETag"); tag && TransferResumeData::isStrongEntityTag(*tag))
            task.entityTag = std::move(tag);
        if (auto date = header(task.easy, "Last-Modified"); date && TransferResumeData::isSendableDate(*date))
            task.lastModified = std::move(date);

        if (task.status == 206) {
            const auto range = header(task.easy, "Content-Range");
            const auto start = range ? contentRangeStart(*range) : std::nullopt;
            if (!task.resume || start != task.resume->bytes) {
                task.refusal = Refusal::range;
                return false;
            }
            if (!task.entityTag && !task.lastModified) {
                task.entityTag = task.resume->entityTag;
                task.lastModified = task.resume->lastModified;
            }
            // Never through a link, and never into anything but the regular file held.
            task.file = ::open(task.partial.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat status {};
            if (task.file >= 0 && (::fstat(task.file, &status) != 0 || !S_ISREG(status.st_mode))) {
                task.writeError = S_ISREG(status.st_mode) ? errno : EINVAL;
                task.refusal = Refusal::write;
                return false;
            }
            if (task.file >= 0 && (::ftruncate(task.file, task.resume->bytes) != 0 ||
                                   ::lseek(task.file, task.resume->bytes, SEEK_SET) < 0)) {
                task.writeError = errno;
                task.refusal = Refusal::write;
                return false;
            }
            task.received = task.resume->bytes;
        } else {
            // A fresh file of our own: whatever lies there (a link planted to make us write
            // elsewhere included) is removed, and the new one is created exclusively.
            if (::unlink(task.partial.c_str()) != 0 && errno != ENOENT) {
                task.writeError = errno;
                task.refusal = Refusal::write;
                return false;
            }
            task.file = ::open(task.partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            task.received = 0;
        }
        if (task.file < 0) {
            task.writeError = errno;
            task.refusal = Refusal::write;
            return false;
        }
        return true;
    }

    // Resume data for a task that ends with an error: the body received so far when it
    // can be continued, else the data it started from, unless the task was refused or
    // cancelled plainly.
    static std::optional<std::string> resumeDataFor(const Task& task) {
        if (task.cancelMode.load() == CancelMode::plain || task.refusal != Refusal::none || task.guard.refusedUnencrypted)
            return std::nullopt;
        if (!task.bodyBegun) return task.resume ? std::optional(task.resume->encode()) : std::nullopt;
        if (task.received < 1 || (!task.entityTag && !task.lastModified)) return std::nullopt;
        return TransferResumeData{.url = task.url,
                                  .entityTag = task.entityTag,
                                  .lastModified = task.lastModified,
                                  .bytes = task.received}
            .encode();
    }

    static std::string describe(const Task& task, CURLcode code) {
        if (task.sessionClosing) return "The transfer session was closed.";
        if (task.cancelMode.load() != CancelMode::none) return "The transfer was cancelled.";
        switch (task.refusal) {
            case Refusal::write:
                return "The download could not be written: " + std::generic_category().message(task.writeError);
            case Refusal::range:
                return "The server's partial answer does not continue the bytes held.";
            case Refusal::headers:
                return std::string(transportSafety::oversizedHeadersText);
            case Refusal::status:
            case Refusal::none:
                break;
        }
        if (task.guard.refusedUnencrypted && code == CURLE_COULDNT_CONNECT)
            return std::string(transportSafety::refusedUnencryptedText);
        return task.errorText[0] != '\0' ? std::string(task.errorText) : std::string(curl_easy_strerror(code));
    }

    static CURLcode codeFor(const Task& task, CURLcode code) {
        if (task.cancelMode.load() != CancelMode::none) return CURLE_ABORTED_BY_CALLBACK;
        if (task.refusal == Refusal::write) return CURLE_WRITE_ERROR;
        if (task.refusal == Refusal::range) return CURLE_RANGE_ERROR;
        if (task.refusal == Refusal::headers) return CURLE_WEIRD_SERVER_REPLY;
        return code == CURLE_OK ? CURLE_ABORTED_BY_CALLBACK : code;
    }

    // Ends a task: hands its body or its error to the session, keeps the body file only
    // when the error carries resume data for it, and forgets the task.
    void finish(Task& task, CURLcode code) {
        curl_multi_remove_handle(multi_, task.easy);
        std::erase(active_, &task);
        if (!task.bodyBegun && task.refusal == Refusal::none && isHeaderOverflow(code)) task.refusal = Refusal::headers;

        const bool answered = code == CURLE_OK && task.cancelMode.load() == CancelMode::none;
        if (answered && !task.bodyBegun) beginBody(task);
        if (task.file >= 0) {
            if (::close(task.file) != 0 && task.refusal == Refusal::none) {
                task.refusal = Refusal::write;
                task.writeError = errno;
            }
            task.file = -1;
        }

        try {
            if (task.refusal == Refusal::status) {
                session_.didFinishDownloading(task.id, std::nullopt, task.status);
            } else if (answered && task.refusal == Refusal::none) {
                session_.didFinishDownloading(task.id, task.partial, task.status);
            }
            if (answered && (task.refusal == Refusal::none || task.refusal == Refusal::status)) {
                files::removeIgnoringFailure(task.partial);
                session_.didComplete(task.id, std::nullopt);
            } else {
                auto resumeData = resumeDataFor(task);
                if (!resumeData) files::removeIgnoringFailure(task.partial);
                session_.didComplete(task.id, TransferError(codeFor(task, code), describe(task, code), std::move(resumeData)));
            }
        } catch (...) {
            // A transfer's callbacks do not throw; should one, the task still ends here.
        }

        std::unique_ptr<Task> ended;
        {
            const std::lock_guard guard(lock_);
            const auto found = tasks_.find(task.id);
            ended = std::move(found->second);
            tasks_.erase(found);
        }
    }

    void run() {
        for (;;) {
            std::vector<Task*> added;
            bool stopping = false;
            {
                const std::lock_guard guard(lock_);
                added.swap(pending_);
                stopping = stopping_;
            }
            for (Task* task : added) {
                active_.push_back(task);
                curl_multi_add_handle(multi_, task->easy);
            }
            if (stopping) break;

            // Cancelled tasks end here, before any further transfer; one not yet begun
            // makes no request.
            for (Task* task : std::vector<Task*>(active_)) {
                if (task->cancelMode.load() != CancelMode::none) finish(*task, CURLE_ABORTED_BY_CALLBACK);
            }

            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                const CURLcode result = message->data.result;
                void* task = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &task);
                finish(*static_cast<Task*>(task), result);
            }
            curl_multi_poll(multi_, nullptr, 0, idleWaitMilliseconds, nullptr);
        }

        // The session ends: every task still here completes, keeping its resume data.
        for (Task* task : std::vector<Task*>(active_)) {
            task->sessionClosing = true;
            CancelMode expected = CancelMode::none;
            task->cancelMode.compare_exchange_strong(expected, CancelMode::producingResumeData);
            finish(*task, CURLE_ABORTED_BY_CALLBACK);
        }
    }

    TransferSession& session_;
    const std::optional<fs::path> certificateAuthorities_;
    CURLM* multi_ = nullptr;
    std::atomic<TaskId> nextId_{1};

    std::mutex lock_;  // guards tasks_, pending_ and stopping_
    std::map<TaskId, std::unique_ptr<Task>> tasks_;
    std::vector<Task*> pending_;
    bool stopping_ = false;

    std::vector<Task*> active_;  // the session thread's own
    std::thread thread_;
};

TransferSession& TransferSession::shared() {
    // Never destroyed: transfers may still call into it while the process exits.
    static TransferSession* const session = new TransferSession();
    return *session;
}

TransferSession::TransferSession(std::optional<fs::path> certificateAuthorities)
    : client_(std::make_unique<Client>(*this, std::move(certificateAuthorities))) {}

TransferSession::~TransferSession() { client_.reset(); }

TransferSession::TaskId TransferSession::start(std::shared_ptr<HTTPFileTransfer> transfer, const Url& url,
                                               std::optional<std::string> resumeData) {
    auto task = client_->makeTask(url, transfer->partialURL(), resumeData, transfer->asset().bytes);
    const TaskId id = task->id;
    {
        const std::lock_guard guard(lock_);
        transfers_.insert_or_assign(id, std::move(transfer));
    }
    client_->resume(std::move(task));
    return id;
}

void TransferSession::cancel(TaskId task, bool producingResumeData) {
    client_->cancel(task, producingResumeData ? CancelMode::producingResumeData : CancelMode::plain);
}

std::shared_ptr<HTTPFileTransfer> TransferSession::transferOf(TaskId task, bool removing) {
    const std::lock_guard guard(lock_);
    const auto found = transfers_.find(task);
    if (found == transfers_.end()) return nullptr;
    auto transfer = found->second;
    if (removing) transfers_.erase(found);
    return transfer;
}

void TransferSession::didWriteData(TaskId task, std::int64_t totalBytesWritten) {
    if (const auto transfer = transferOf(task, false)) transfer->wrote(totalBytesWritten, task);
}

void TransferSession::didFinishDownloading(TaskId task, const std::optional<fs::path>& location, long status) {
    if (const auto transfer = transferOf(task, false)) transfer->finishedDownloading(location, status);
}

void TransferSession::didComplete(TaskId task, const std::optional<TransferError>& error) {
    if (const auto transfer = transferOf(task, true)) transfer->completed(error);
}

}  // namespace vividra
