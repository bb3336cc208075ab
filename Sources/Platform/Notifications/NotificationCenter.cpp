/*
 * Posting and observing named notifications through files in one folder. To post, the name's file
 * is opened for writing and closed at once; the close is the event. Each Observation owns an
 * inotify descriptor that watches the folder for closes after writing and for files moved in, plus
 * an eventfd. Its thread polls both, passes the names that are in its set to the callback, and
 * stops once the destructor writes to the eventfd. The destructor then joins the thread and closes
 * both descriptors.
 */
#include "Platform/Notifications/NotificationCenter.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/FileSystem/Folders.hpp"

namespace vividra::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaximumNameLength = 200;

[[noreturn]] void throwSystemError(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

fs::path NotificationCenter::defaultFolder() { return folders::runtimeFolder("vividra-notify"); }

NotificationCenter& NotificationCenter::shared() {
    // A function-local static is initialised once, even when threads race. The heap object is
    // never deleted, so it can still be used while statics are being destroyed.
    static NotificationCenter* center = new NotificationCenter(defaultFolder());
    return *center;
}

NotificationCenter::NotificationCenter(fs::path folder) : folder_(std::move(folder)) {}

bool NotificationCenter::isValidName(std::string_view name) {
    // Rejecting a leading '.' also rules out "." and "..". A '/' would reach into a subfolder, and
    // a NUL would cut the C path short: "a/b" and ".x" are both false.
    return !name.empty() && name.size() <= kMaximumNameLength && name.front() != '.' &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool NotificationCenter::ensureFolder() const noexcept { return folders::ensurePrivateFolder(folder_); }

bool NotificationCenter::post(std::string_view name) const noexcept {
    try {
        // The folder is made lazily, and only for a valid name.
        if (!isValidName(name) || !ensureFolder()) return false;
        const fs::path file = folder_ / std::string(name);
        // Closing a file opened for writing is the event observers wait for.
        const int descriptor =
            ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        // O_NOFOLLOW makes the open fail on a symlink, and O_NONBLOCK stops a FIFO without a
        // reader from blocking it.
        if (descriptor < 0) return false;
        struct stat status {};
        // fstat checks the descriptor that was actually opened, so anything other than a regular
        // file counts as a failure.
        const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
        ::close(descriptor);
        return regular;
    } catch (...) {
        // Building the path or string can throw; inside this noexcept function that becomes false.
        return false;
    }
}

NotificationCenter::Observation::Observation(const NotificationCenter& center, std::set<std::string> names,
                                             std::function<void(const std::string&)> callback)
    : names_(std::move(names)), callback_(std::move(callback)) {
    // Names are checked before any descriptor exists, so nothing needs closing when
    // invalid_argument is thrown.
    for (const std::string& name : names_) {
        if (!isValidName(name)) throw std::invalid_argument("not a notification name: " + name);
    }
    if (!center.ensureFolder()) {
        throw std::system_error(std::make_error_code(std::errc::permission_denied),
                                "cannot use the notification folder " + center.folder().string());
    }
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) throwSystemError("inotify_init1");
    if (::inotify_add_watch(inotify_, center.folder().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        // close can overwrite errno, so the value is saved and restored to report the
        // inotify_add_watch error.
        const int saved = errno;
        ::close(inotify_);
        errno = saved;
        throwSystemError("inotify_add_watch");
    }
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
        const int saved = errno;
        ::close(inotify_);
        errno = saved;
        throwSystemError("eventfd");
    }
    thread_ = std::thread([this] { run(); });
}

NotificationCenter::Observation::~Observation() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    // The join comes before the closes, so the thread never polls a closed descriptor.
    if (thread_.joinable()) thread_.join();
    ::close(inotify_);
    ::close(wake_);
}

void NotificationCenter::Observation::run() {
    // The buffer is aligned so it can be cast to inotify_event; each event is its header plus len
    // bytes of padded name.
    alignas(inotify_event) std::array<char, 16 * 1024> buffer{};
    for (;;) {
        std::array<pollfd, 2> descriptors{pollfd{inotify_, POLLIN, 0}, pollfd{wake_, POLLIN, 0}};
        if (::poll(descriptors.data(), descriptors.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Wake is checked before reading, so inotify events still pending when the destructor
        // starts are dropped.
        if (descriptors[1].revents != 0) return;
        const ssize_t count = ::read(inotify_, buffer.data(), buffer.size());
        // The read is non-blocking and can fail with EAGAIN; the loop then goes back to poll.
        if (count <= 0) continue;
        for (std::size_t offset = 0; offset < static_cast<std::size_t>(count);) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            // Example: with the 16-byte header and len 16 for "ready" (name plus NUL padding), the
            // next event starts at offset 32.
            offset += sizeof(inotify_event) + event->len;
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                // Events were lost: every name may have been posted.
                for (const std::string& name : names_) callback_(name);
            } else if (event->len > 0) {
                const std::string name(event->name);
                // The callback runs on this thread; names outside the set are ignored.
                if (names_.contains(name)) callback_(name);
            }
        }
    }
}

}  // namespace vividra::platform
