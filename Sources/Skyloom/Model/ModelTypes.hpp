#pragma once
// The small value types that the application model publishes to its views: the page of
// the main window, the section of the Library page, an alert, a pending picker sheet,
// and the handle of a task the model keeps so that it can cancel it.

#include <QMetaType>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "WallpaperCore/Support/RawValue.hpp"

namespace vividra {

// The pages of the main window, in navigation order.
enum class Page { home, explore, library };

template <>
struct RawValues<Page> {
    static constexpr std::array table{
        std::pair{Page::home, std::string_view("Home")},
        std::pair{Page::explore, std::string_view("Explore")},
        std::pair{Page::library, std::string_view("Library")},
    };
};

// The sections of the Library page, in the order shown.
enum class LibrarySection { saved, downloaded, imports, recent };

template <>
struct RawValues<LibrarySection> {
    static constexpr std::array table{
        std::pair{LibrarySection::saved, std::string_view("Saved")},
        std::pair{LibrarySection::downloaded, std::string_view("Downloaded")},
        std::pair{LibrarySection::imports, std::string_view("My Imports")},
        std::pair{LibrarySection::recent, std::string_view("Recently Used")},
    };
};

// An alert's content. Every message gets a fresh id, so two alerts with the same
// texts are still two alerts.
struct UserMessage {
    std::string id;  // UUID text
    std::string title;
    std::string detail;

    // A message with a fresh id.
    static UserMessage make(std::string title, std::string detail);

    bool operator==(const UserMessage&) const = default;
};

// A pending choose-wallpapers sheet; `commit` receives the ids the user chose.
struct WallpaperPickerRequest {
    using Commit = std::function<void(const std::set<std::string>& chosen)>;

    std::string id;  // UUID text
    std::string title;
    std::set<std::string> selected;
    bool multiple = false;
    Commit commit;
};

// The handle of a main-thread task the model started and may cancel: cancelling fires
// the stop token the task watches. Handles compare by identity.
class TaskHandle {
public:
    TaskHandle() : stop_(std::make_shared<std::stop_source>()) {}

    std::stop_token token() const { return stop_->get_token(); }
    void cancel() const { stop_->request_stop(); }
    bool isCancelled() const { return stop_->stop_requested(); }

    bool operator==(const TaskHandle& other) const { return stop_ == other.stop_; }

private:
    std::shared_ptr<std::stop_source> stop_;
};

}  // namespace vividra

Q_DECLARE_METATYPE(vividra::UserMessage)
Q_DECLARE_METATYPE(vividra::WallpaperPickerRequest)
