#pragma once
// The application's own login item: whether the desktop session starts the application
// when the user logs in. On Linux this is an XDG autostart entry, a desktop file named
// after the application's identifier in the user's "autostart" folder.

#include <filesystem>
#include <string>

namespace vividra::platform {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual LoginItemStatus status() const = 0;
    // Each throws std::system_error or std::filesystem::filesystem_error on failure.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

// The autostart entry "<autostart>/<identifier>.desktop" that starts `executable`.
// Enabled while the entry exists, runs that executable and is not hidden or disabled;
// not found when there is no executable to start (the application does not run from
// its bundle).
class AutostartLoginItem final : public LoginItem {
public:
    AutostartLoginItem(std::string identifier, std::filesystem::path executable, std::filesystem::path autostartFolder);

    // The running application's item in the user's configuration folder.
    static AutostartLoginItem& main();

    LoginItemStatus status() const override;
    void registerItem() override;
    void unregisterItem() override;

    std::filesystem::path entryPath() const { return folder_ / (identifier_ + ".desktop"); }
    // The entry's "Exec" value: the executable as one quoted argument, escaped as the
    // desktop entry format asks, so that no character of the path is read as syntax.
    static std::string execValue(const std::filesystem::path& executable);

private:
    std::string entry() const;

    std::string identifier_;
    std::filesystem::path executable_;
    std::filesystem::path folder_;
};

// A login item in memory for tests: a status to report and failures to throw.
class FakeLoginItem final : public LoginItem {
public:
    LoginItemStatus status() const override { return current; }
    void registerItem() override;
    void unregisterItem() override;

    LoginItemStatus current = LoginItemStatus::notRegistered;
    // What a successful register leaves (for example requiresApproval).
    LoginItemStatus afterRegister = LoginItemStatus::enabled;
    bool failing = false;
    int calls = 0;
};

}  // namespace vividra::platform
