// Asking OpenGL for its renderer, here or in the helper program.
#include "Skyloom/DesktopEngine/OpenGLRenderer.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "Platform/System/Processes.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"

namespace vividra::openGLRenderer {

namespace fs = std::filesystem;

// Polls the child every 5 ms. A stop or the 10 s deadline terminates it and gives none. Exit
// status 0 maps to false (hardware) and 1 to true (software); any other status, no status, or a
// system_error from launching gives none.
std::optional<bool> askHelper(const fs::path& helper, std::stop_token stop) {
    try {
        platform::ChildProcess child = platform::ChildProcess::launch(helper, {}, false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (child.isRunning()) {
            if (stop.stop_requested() || std::chrono::steady_clock::now() > deadline) {
                child.terminate();
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::optional<int> status = child.terminationStatus();
        if (status == 0) return false;
        if (status == 1) return true;
        return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<bool>> askHelperInBackground(fs::path helper, std::stop_token stop) {
    co_return co_await tasks::runBlocking(stop, [helper = std::move(helper)](std::stop_token token) {
        return askHelper(helper, std::move(token));
    });
}

QCoro::Task<bool> isSoftware(std::stop_token stop) {
    // Read and written on the main thread only.
    static std::optional<bool> known;
    // The cached answer makes every later call return without asking again.
    if (known) co_return *known;
    std::error_code error;
    // If the executable's link cannot be read, `error` is set and the helper is not tried.
    const fs::path helper = fs::read_symlink("/proc/self/exe", error).parent_path() / helperName;
    std::optional<bool> answer;
    if (!error && fs::is_regular_file(helper, error)) answer = co_await askHelperInBackground(helper, stop);
    // Another call may have filled `known` while this one awaited, so only the first answer is
    // kept. Without a helper answer, this process asks OpenGL itself, loading the driver here. A
    // cancellation thrown by the await leaves `known` empty.
    if (!known) known = answer ? *answer : isSoftwareHere();
    co_return *known;
}

}  // namespace vividra::openGLRenderer
