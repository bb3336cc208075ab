#pragma once
// The process entry of an extension: the agent starts the extension with a listening
// Unix socket as descriptor 3 (bound in the agent's private 0700 folder under
// $XDG_RUNTIME_DIR). The runtime creates the principal object once, on the main thread,
// hands it every connection that arrives (suspended, after the hellos were sent; a
// surface channel only for the caller check), and ends on SIGTERM or SIGINT, or when the
// agent (its parent process) has gone.
//
//     int main() {
//         return kit::ExtensionRuntime::main([] { return std::make_unique<MyExtension>(); });
//     }

#include <functional>
#include <memory>

#include "WallpaperExtensionKit/Transport/Connection.hpp"

namespace vividra::kit {

// The extension's principal object, created by the runtime once per process.
class ExtensionPrincipal {
public:
    virtual ~ExtensionPrincipal() = default;
    // Takes a new connection (suspended, its peer's credentials read): configures and
    // resumes it and returns true, or returns false to refuse it (the runtime then ends
    // it). Called on the main thread. The runtime keeps an accepted connection until it
    // has ended.
    virtual bool accept(const std::shared_ptr<Connection>& connection) = 0;
    // Whether the peer of a surface channel (one that serves the presenter's protocol, to
    // show this process's contexts) may have it: the same caller check as `accept`. Called
    // on the main thread; the runtime ends a refused channel and hands an accepted one to
    // the process's surface channels.
    virtual bool acceptSurfaceChannel(const Connection& connection) = 0;
};

class ExtensionRuntime {
public:
    // The descriptor the agent passes the listening socket as.
    static constexpr int listeningDescriptor = 3;

    // Blocks SIGTERM and SIGINT for the calling thread and the threads it makes later, so
    // that they wait for `main` to read them. First thing in the program's `main`: a
    // signal that comes before then ends the process outright.
    static void blockTerminationSignals();

    // Runs the extension: checks that descriptor 3 is a listening Unix stream socket (exit
    // status 2 otherwise, with a log line), blocks SIGTERM and SIGINT for every thread
    // (they are read on the main thread, also one that came while they were blocked
    // before), creates the principal, then accepts connections until a signal or the
    // parent's end. Returns the exit status (0 after a signal or the agent's end).
    static int main(const std::function<std::unique_ptr<ExtensionPrincipal>()>& makePrincipal);

    // Runs `work` on the main thread, after the work posted before it. From any thread;
    // work posted while no runtime runs, or after it ended, is dropped.
    static void post(std::function<void()> work);
};

}  // namespace vividra::kit
