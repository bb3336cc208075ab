// The extension's process entry: termination signals wait for the runtime from the first
// line on, the agent that started it is recorded before anything else runs, then the
// kit's runtime makes the principal object and serves connections.
#include <memory>

#include "SkyloomExtension/Host/CallerValidation.hpp"
#include "SkyloomExtension/Host/SkyloomExtension.hpp"
#include "WallpaperExtensionKit/Runtime/ExtensionRuntime.hpp"

int main() {
    using namespace vividra;
    kit::ExtensionRuntime::blockTerminationSignals();
    extension::callerValidation::recordStartingAgent();
    return kit::ExtensionRuntime::main([] { return std::make_unique<extension::SkyloomExtension>(); });
}
