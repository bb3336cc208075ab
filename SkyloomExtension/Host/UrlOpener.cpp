// Opening a URL through `xdg-open`.
#include "SkyloomExtension/Host/UrlOpener.hpp"

#include <system_error>

#include "Platform/System/Processes.hpp"

namespace vividra::extension {

bool XdgUrlOpener::open(const std::string& url) {
    try {
        // Left to run: a child still running when it is dropped is reaped once it ends.
        platform::ChildProcess::launch(executable_, {url}, false);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

UrlOpener& systemUrlOpener() {
    static auto* opener = new XdgUrlOpener();
    return *opener;  // kept for the process
}

}  // namespace vividra::extension
