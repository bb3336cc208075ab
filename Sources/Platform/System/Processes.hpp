#pragma once
// Starting other programs: posix_spawn with an argument vector (never a shell), standard
// input inherited, standard output to the null device, standard error to the null device
// or captured. The caller polls whether the program still runs.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vividra::platform {

struct LaunchOptions {
    bool captureStandardError = false;
    // Open descriptors the program inherits as 3, 4, … in this order (a listening
    // socket, for example), whether or not they are close-on-exec here.
    std::vector<int> inheritedDescriptors;
    // Signals the program starts with blocked (a program that reads them itself, from its
    // first instruction on); every other signal starts unblocked, whatever the calling
    // thread blocks.
    std::vector<int> blockedSignals;
};

class ChildProcess {
public:
    // Starts `executable` (a path; no search) with `arguments` (argv[1...]; argv[0] is
    // the executable's path). Throws std::system_error when it cannot be started, with
    // the error the system gave (a missing program: no such file or directory).
    static ChildProcess launch(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                               bool captureStandardError);
    // The same, with descriptors passed on (see `LaunchOptions`).
    static ChildProcess launch(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                               const LaunchOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    // A program still running is left to run; it is reaped in the background when it ends.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Whether the program has not ended yet (never blocks). Collects what it wrote to
    // standard error so far, so that a talkative program never stalls on a full pipe.
    bool isRunning();
    // Asks the program to end (SIGTERM) without waiting for it.
    void terminate();
    // The exit status once the program has ended: its exit code, or 128 + the signal
    // that ended it. Nothing while it runs.
    std::optional<int> terminationStatus() const { return status_; }
    // Everything the program wrote to standard error, read to the end once it has ended.
    std::string standardError();

private:
    ChildProcess(pid_t pid, int errorPipe) : pid_(pid), errorPipe_(errorPipe) {}
    void drain();

    pid_t pid_ = -1;
    int errorPipe_ = -1;
    std::optional<int> status_;
    std::string errorText_;
};

}  // namespace vividra::platform
