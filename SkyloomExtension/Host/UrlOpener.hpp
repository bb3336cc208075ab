#pragma once
// Opening a URL in the program the desktop registered for its scheme (the application for
// "vividra:"), as the context-menu actions do: `xdg-open` started through the platform's
// processes service with the URL as its one argument, never through a shell.

#include <filesystem>
#include <string>

namespace vividra::extension {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Whether the URL was handed on (the opener started). Never throws; any thread.
    virtual bool open(const std::string& url) = 0;
};

// Starts `executable` with the URL as argv[1] and does not wait for it: the program it
// hands the URL to may run for long. False when the program cannot be started.
class XdgUrlOpener final : public UrlOpener {
public:
    static constexpr const char* defaultExecutable = "/usr/bin/xdg-open";

    explicit XdgUrlOpener(std::filesystem::path executable = defaultExecutable) : executable_(std::move(executable)) {}
    bool open(const std::string& url) override;

private:
    std::filesystem::path executable_;
};

// The process's opener (`xdg-open`), kept for the process.
UrlOpener& systemUrlOpener();

}  // namespace vividra::extension
