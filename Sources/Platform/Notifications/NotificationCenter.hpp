#pragma once
// System-wide notifications by name, without payload, between the application and the
// extension: one file per name in a runtime folder. Posting rewrites the name's file;
// observers watch the folder with inotify and hear of every post made after they began
// to observe. Posts that follow each other closely may reach an observer as one.

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace vividra::platform {

class NotificationCenter {
public:
    // "$XDG_RUNTIME_DIR/vividra-notify" when that variable holds an absolute path, else
    // "vividra-notify-<uid>" in the temporary folder.
    static std::filesystem::path defaultFolder();
    // The center of `defaultFolder()`, made on first use.
    static NotificationCenter& shared();

    // Touches nothing; the folder is made (private to the user) on the first post or
    // observation.
    explicit NotificationCenter(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }

    // Whether a text may name a notification: 1 to 200 bytes, no "/" or NUL, not "."
    // or "..", not starting with "." (the folder's own temporary files).
    static bool isValidName(std::string_view name);

    // Posts `name`. Returns false when it could not be posted (an invalid name, a folder
    // that cannot be made, a file that is not ours); the post is then lost, as a
    // notification may be.
    bool post(std::string_view name) const noexcept;

    // Calls `callback(name)` on its own thread for every post of one of `names` made
    // after the constructor returned, until the object goes away (the destructor waits
    // for a running callback, so a callback must not destroy its own observation). Throws std::system_error when the folder cannot be watched
    // and std::invalid_argument for an invalid name.
    class Observation {
    public:
        Observation(const NotificationCenter& center, std::set<std::string> names,
                    std::function<void(const std::string&)> callback);
        ~Observation();
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;

    private:
        void run();

        std::set<std::string> names_;
        std::function<void(const std::string&)> callback_;
        int inotify_ = -1;
        int wake_ = -1;
        std::thread thread_;
    };

    std::unique_ptr<Observation> observe(std::set<std::string> names,
                                         std::function<void(const std::string&)> callback) const {
        return std::make_unique<Observation>(*this, std::move(names), std::move(callback));
    }

private:
    // Makes the folder (mode 0700) and checks that it is a real folder owned by the user.
    bool ensureFolder() const noexcept;

    std::filesystem::path folder_;
};

}  // namespace vividra::platform
