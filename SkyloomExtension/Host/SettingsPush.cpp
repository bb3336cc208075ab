// The registry of live handlers, the push and the debounced library-change push.
#include "SkyloomExtension/Host/SettingsPush.hpp"

#include <algorithm>
#include <future>
#include <string>

#include "SkyloomExtension/Concurrency/SerialQueue.hpp"
#include "SkyloomExtension/Host/WallpaperXPCHandler.hpp"
#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Settings/SettingsViewModelBuilder.hpp"

namespace vividra::extension {

SettingsPush::SettingsPush(SettingsPushEnvironment environment) : environment_(std::move(environment)) {
    // Only build gets its default here, so push() can call it without a check. The other unset
    // fields are resolved where they are used, in log() and libraryDidChange().
    if (!environment_.build) environment_.build = [] { return buildSettingsViewModelsXPC(); };
}

SettingsPush& SettingsPush::shared() {
    // The instance is never deleted, so its destructor never runs while the process exits. The
    // function-local static is initialised once, even under concurrent first calls.
    static auto* push = new SettingsPush();  // kept for the process
    return *push;
}

ExtensionLog& SettingsPush::log() const {
    return environment_.log ? *environment_.log : ExtensionLog::shared();
}

void SettingsPush::registerHandler(const std::shared_ptr<WallpaperXPCHandler>& handler) {
    const std::lock_guard guard(lock_);
    // Dead entries are pruned on each registration, so the list does not keep growing with
    // handlers that are gone. A duplicate of a live handler is not pruned.
    std::erase_if(handlers_, [](const WeakHandler& entry) { return entry.handler.expired(); });
    handlers_.push_back(WeakHandler{handler});
}

void SettingsPush::unregisterHandler(const WallpaperXPCHandler* handler) {
    const std::lock_guard guard(lock_);
    // Comparing raw pointers also works while the handler is being destroyed: by then its weak
    // entry has expired and is removed as dead.
    std::erase_if(handlers_, [handler](const WeakHandler& entry) {
        const auto live = entry.handler.lock();
        return !live || live.get() == handler;
    });
}

std::size_t SettingsPush::entryCount() const {
    const std::lock_guard guard(lock_);
    return handlers_.size();
}

std::vector<std::shared_ptr<kit::AgentProxy>> SettingsPush::liveProxies() const {
    std::vector<std::shared_ptr<kit::AgentProxy>> proxies;
    const std::lock_guard guard(lock_);
    for (const WeakHandler& entry : handlers_) {
        if (const auto handler = entry.handler.lock()) {
            // The proxies are copied out as shared pointers, so push() can use them after lock_ is
            // released and while other threads register handlers.
            if (auto proxy = handler->agentProxy()) proxies.push_back(std::move(proxy));
        }
    }
    return proxies;
}

void SettingsPush::push() {
    const std::optional<kit::Value> viewModels = environment_.build();
    // A failed build returns before invalidateSnapshots(), so in that case snapshots are not
    // dropped either.
    if (!viewModels) {
        log().write("[SettingsPush] Build failed — nothing pushed");
        return;
    }
    const auto proxies = liveProxies();
    if (proxies.empty()) {
        log().write("[SettingsPush] No live host connection — cache refreshes on the next query");
        return;
    }
    log().write("[SettingsPush] Pushing view models to " + std::to_string(proxies.size()) + " connection(s)");
    for (const auto& proxy : proxies) {
        // The connection answers exactly once: with the agent's reply, or with its transport
        // error when it ends first.
        auto replied = std::make_shared<std::promise<std::optional<kit::Error>>>();
        // Calling set_value a second time would throw std::future_error. call_once lets only the
        // first answer through.
        auto once = std::make_shared<std::once_flag>();
        std::future<std::optional<kit::Error>> outcome = replied->get_future();
        proxy->updateSettingsViewModels(*viewModels, [replied, once](std::optional<kit::Error> error) {
            std::call_once(*once, [&] { replied->set_value(std::move(error)); });
        });
        // get() blocks until the callback runs. Each connection is therefore awaited before the
        // next one is sent to, which is why push() must not run on a connection's queue.
        if (const std::optional<kit::Error> error = outcome.get()) {
            log().write("[SettingsPush] updateSettingsViewModels error: " + error->description());
        }
    }
    // liveProxies() is read afresh here, so the snapshot request reaches the connections that are
    // live now, not the ones captured before the push.
    invalidateSnapshots();
}

void SettingsPush::invalidateSnapshots() {
    for (const auto& proxy : liveProxies()) {
        proxy->invalidateSnapshots([this](std::optional<kit::Error> error) {
            if (error) log().write("[SettingsPush] Snapshot refresh failed: " + error->description());
        });
    }
}

void SettingsPush::libraryDidChange() {
    // pending_ is touched only on the main queue, so no lock is needed. For example, changes at 0,
    // 200 and 400 ms cancel the first two items, and one push runs at about 900 ms.
    if (pending_) pending_->cancel();
    auto item = WorkItem::make([this] {
        // Clearing pending_ when the item runs keeps a later change from cancelling an item that
        // has already fired. The push is handed to the worker pool because it blocks.
        pending_.reset();
        WorkerPool& workers = environment_.workers ? *environment_.workers : WorkerPool::shared();
        workers.run([this] { push(); });
    });
    pending_ = item;
    SerialQueue& queue = environment_.mainQueue ? *environment_.mainQueue : mainQueue();
    queue.asyncAfter(libraryChangeDelay, std::move(item));
}

}  // namespace vividra::extension
