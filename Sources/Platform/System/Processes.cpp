/*
 * Starts programs with posix_spawn and tracks them through ChildProcess. launch builds the spawn
 * attributes and file actions, spawns, and keeps only the read end of the standard error pipe.
 * isRunning polls waitpid without blocking and records the exit status once; each poll first
 * drains the pipe into errorText_, which standardError returns. A ChildProcess owns its pid and
 * pipe end until it is moved or destroyed, and a program still running at destruction is reaped by
 * a detached thread.
 */
#include "Platform/System/Processes.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vividra::platform {

namespace {

// Owns the spawn file actions and attributes of one launch; the destructor releases them on every
// path out of launch, the throwing ones included.
struct SpawnActions {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnActions() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
};

}  // namespace

ChildProcess ChildProcess::launch(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                  bool captureStandardError) {
    return launch(executable, arguments, LaunchOptions{captureStandardError, {}, {}});
}

ChildProcess ChildProcess::launch(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                  const LaunchOptions& options) {
    const bool captureStandardError = options.captureStandardError;
    std::array<int, 2> pipe{-1, -1};
    // Both ends are close-on-exec so they do not leak into programs; the child still gets the
    // write end, because dup2 onto standard error clears close-on-exec on the copy.
    if (captureStandardError && ::pipe2(pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    // Only the parent's end is non-blocking; the child writes to a blocking one.
    if (captureStandardError) ::fcntl(pipe[1], F_SETFL, 0);

    SpawnActions spawn;
    // The program's own signal mask, not the calling thread's (which may block termination
    // signals that it reads itself).
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : options.blockedSignals) sigaddset(&blocked, signal);
    posix_spawnattr_setsigmask(&spawn.attributes, &blocked);
    posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK);
    // Standard input is left as the caller's; standard output always goes to the null device.
    posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (captureStandardError) {
        posix_spawn_file_actions_adddup2(&spawn.actions, pipe[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }

    // Each passed descriptor is first copied above the numbers it goes to, so that no
    // copy overwrites another still to be made, then copied to its number without
    // close-on-exec.
    std::vector<int> copies;
    const auto closeCopies = [&] {
        for (const int copy : copies) ::close(copy);
    };
    for (std::size_t i = 0; i < options.inheritedDescriptors.size(); ++i) {
        // Copies are made at or above 3 plus the count: with two passed descriptors they land at 5
        // or higher, and dup2 then puts them on 3 and 4, so a source already at 3 or 4 cannot be
        // overwritten first. The copies are close-on-exec, so only the dup2 targets reach the
        // program.
        const int copy = ::fcntl(options.inheritedDescriptors[i], F_DUPFD_CLOEXEC,
                                 static_cast<int>(3 + options.inheritedDescriptors.size()));
        // Copies already made and both pipe ends are closed before throwing, so a failed launch
        // leaves no descriptor open.
        if (copy < 0) {
            const int error = errno;
            closeCopies();
            if (captureStandardError) {
                ::close(pipe[0]);
                ::close(pipe[1]);
            }
            throw std::system_error(error, std::generic_category(), "cannot pass a descriptor");
        }
        copies.push_back(copy);
        posix_spawn_file_actions_adddup2(&spawn.actions, copy, static_cast<int>(3 + i));
    }

    const std::string program = executable.string();
    std::vector<char*> argv;
    // posix_spawn takes char pointers but does not change the strings, which outlive the call.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // environ passes the caller's environment unchanged; posix_spawn returns its error number
    // rather than setting errno.
    const int error = ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attributes, argv.data(), environ);
    // The parent's copies and write end are closed whether or not the spawn worked; a write end
    // left open here would keep the pipe from ever reaching end of file.
    closeCopies();
    if (captureStandardError) ::close(pipe[1]);
    if (error != 0) {
        if (captureStandardError) ::close(pipe[0]);
        throw std::system_error(error, std::generic_category(), "cannot launch " + program);
    }
    // The read end stays non-blocking, so drain never waits.
    return ChildProcess(pid, captureStandardError ? pipe[0] : -1);
}

// The moved-from object gets pid and pipe -1, so its destructor neither closes the pipe nor reaps
// the program.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      errorPipe_(std::exchange(other.errorPipe_, -1)),
      status_(std::move(other.status_)),
      errorText_(std::move(other.errorText_)) {}

ChildProcess::~ChildProcess() {
    if (errorPipe_ >= 0) ::close(errorPipe_);
    // A program already reaped (status_ set) needs nothing; one still running gets a detached
    // thread that blocks in waitpid, retrying on EINTR, so it does not remain a zombie.
    if (pid_ > 0 && !status_ && isRunning()) {
        std::thread([pid = pid_] {
            int ignored = 0;
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
}

// Reads until the pipe is empty for now or closed, appending to errorText_; without this a program
// that fills the pipe would block in its writes.
void ChildProcess::drain() {
    if (errorPipe_ < 0) return;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = ::read(errorPipe_, buffer.data(), buffer.size());
        if (count > 0) {
            errorText_.append(buffer.data(), static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return;  // nothing more for now (EAGAIN) or the end (0)
    }
}

bool ChildProcess::isRunning() {
    drain();
    if (status_ || pid_ <= 0) return false;
    int status = 0;
    // WNOHANG returns 0 while the program runs; once reaped the status is kept, because a second
    // waitpid on the same pid would fail.
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result == 0) return true;
    if (result == pid_) {
        // Example: exit(3) gives 3; a program ended by SIGKILL (9) gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        status_ = -1;  // not our child any more
    }
    return false;
}

void ChildProcess::terminate() {
    // No signal once the status is known: the pid may by then belong to another process.
    if (pid_ > 0 && !status_) ::kill(pid_, SIGTERM);
}

std::string ChildProcess::standardError() {
    // While the program runs, only the text that isRunning has already collected is returned.
    if (errorPipe_ >= 0 && status_) {
        // The program has ended; a grandchild may still hold the pipe, so read only what is there.
        drain();
    }
    return errorText_;
}

}  // namespace vividra::platform
