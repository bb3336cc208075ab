#pragma once
// Questions the model puts to the user and waits for: a modal alert with a message, an
// informative text and buttons. QtDialogs shows a real modal message box;
// PresetDialogs answers from a list the caller gives (headless check modes, tests) and
// keeps what it was asked.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace vividra::platform {

struct Alert {
    std::string message;      // the bold first line
    std::string informative;  // the text under it
    std::vector<std::string> buttons;  // left to right in reading order; the first is the default

    bool operator==(const Alert&) const = default;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows `alert` modally and returns the index of the button chosen (the main thread
    // waits here). Closing the alert without a button counts as the last button.
    virtual std::size_t runModal(const Alert& alert) = 0;
};

// A QMessageBox with the buttons in the given order, the first one the default.
class QtDialogs final : public Dialogs {
public:
    std::size_t runModal(const Alert& alert) override;
};

// Answers each alert with the next of `answers`, then with `otherwise`.
class PresetDialogs final : public Dialogs {
public:
    explicit PresetDialogs(std::size_t otherwise = 0) : otherwise(otherwise) {}
    std::size_t runModal(const Alert& alert) override;

    std::deque<std::size_t> answers;
    std::size_t otherwise;
    std::vector<Alert> shown;
};

}  // namespace vividra::platform
