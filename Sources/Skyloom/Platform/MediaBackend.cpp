// GStreamer started on a worker thread; the library is looked up at run time, as Qt
// Multimedia's backend plug-in (which links it) is.
#include "Skyloom/Platform/MediaBackend.hpp"

#include <dlfcn.h>

#include <QThreadPool>

#include <cstdlib>
#include <system_error>

#include "Platform/FileSystem/Folders.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"

namespace vividra {

namespace fs = std::filesystem;

bool platform::mediaBackend::hasRegistry(const fs::path& cacheHome, const std::optional<fs::path>& registryVariable) {
    std::error_code error;
    if (registryVariable) return fs::is_regular_file(*registryVariable, error);
    for (fs::directory_iterator entry(cacheHome / "gstreamer-1.0", error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.starts_with("registry.") && name.ends_with(".bin") && entry->is_regular_file(error)) return true;
    }
    return false;
}

void platform::mediaBackend::startInBackground() {
    std::optional<fs::path> variable;
    for (const char* name : {"GST_REGISTRY_1_0", "GST_REGISTRY"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            variable = fs::path(value);
            break;
        }
    }
    if (hasRegistry(folders::cacheHome(), variable)) return;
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
