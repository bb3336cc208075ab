// GStreamer started on a worker thread; the library is looked up at run time, as Qt
// Multimedia's backend plug-in (which links it) is.
#include "Skyloom/Platform/MediaBackend.hpp"

#include <dlfcn.h>

#include <QThreadPool>

#include "Skyloom/Concurrency/Tasks.hpp"

namespace vividra {

void platform::mediaBackend::startInBackground() {
    tasks::workerPool().start([] {
        // Kept loaded for the life of the process: the backend plug-in uses the same library.
        void* library = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_NODELETE);
        if (library == nullptr) return;
        // gboolean gst_init_check(int* argc, char*** argv, GError** error)
        using InitCheck = int (*)(int*, char***, void**);
        if (auto start = reinterpret_cast<InitCheck>(::dlsym(library, "gst_init_check"))) start(nullptr, nullptr, nullptr);
        ::dlclose(library);
    });
}

}  // namespace vividra
