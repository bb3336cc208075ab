#pragma once
// Questions the model puts to the user: a modal alert with a message, an informative
// text and buttons, and the file panels (choosing files or a folder to open, a place to
// save). QtDialogs shows real message boxes and file dialogs; PresetDialogs answers
// from what the caller gives (headless check modes, tests) and keeps what it was asked.

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vividra::platform {

struct Alert {
    std::string message;      // the bold first line
    std::string informative;  // the text under it
    std::vector<std::string> buttons;  // left to right in reading order; the first is the default

    bool operator==(const Alert&) const = default;
};

// The kinds of file an open panel offers, each every format of its kind the system knows.
enum class FileKind { movie, image };

// A panel that chooses files or folders to open.
struct OpenPanel {
    std::string message;  // shown in the panel
    bool chooseFiles = true;
    bool chooseFolders = false;
    bool multiple = false;
    std::vector<FileKind> kinds;  // none: any file
    // Shown as a sheet on the application's main window when there is one; otherwise
    // (and always when false) as a panel of its own, brought to the front.
    bool onMainWindow = false;

    bool operator==(const OpenPanel&) const = default;
};

// A panel that chooses where to save a file. It asks before an existing file is chosen.
struct SavePanel {
    std::string message;        // shown in the panel
    std::string suggestedName;  // the name the panel starts with

    bool operator==(const SavePanel&) const = default;
};

// The application's About panel: its name, version and credits (plain text), with the
// application's icon.
struct About {
    std::string name;
    std::string version;
    std::string credits;

    bool operator==(const About&) const = default;
};

// A panel on screen.
class Panel {
public:
    virtual ~Panel() = default;
    // Brings the panel in front of the application's other windows and gives it the focus.
    virtual void bringToFront() = 0;
};

class Dialogs {
public:
    // What an open panel chose; none when it was cancelled.
    using Chosen = std::optional<std::vector<std::filesystem::path>>;
    using OpenPanelEnded = std::function<void(Chosen chosen)>;
    // Where a save panel saves; none when it was cancelled.
    using SavePanelEnded = std::function<void(std::optional<std::filesystem::path> destination)>;

    virtual ~Dialogs() = default;
    // Shows `alert` modally and returns the index of the button chosen (the main thread
    // waits here). Closing the alert without a button counts as the last button.
    virtual std::size_t runModal(const Alert& alert) = 0;
    // Shows an open panel and returns at once; `ended` is called once, on the main thread
    // at a later turn of its event loop (never within this call), when the panel closes.
    // The returned panel may be dropped at any time: the panel stays until it ends.
    virtual std::shared_ptr<Panel> showOpenPanel(const OpenPanel& panel, OpenPanelEnded ended) = 0;
    // Shows a save panel of its own and returns at once; `ended` as for an open panel.
    virtual void showSavePanel(const SavePanel& panel, SavePanelEnded ended) = 0;
    // Shows the About panel without waiting; while one is on screen it comes to the front
    // instead of a second one.
    virtual void showAbout(const About& about) = 0;
};

// A QMessageBox with the buttons in the given order, the first one the default; Qt's own
// file dialogs (the same on every desktop, and able to show the panel's message).
class QtDialogs final : public Dialogs {
public:
    std::size_t runModal(const Alert& alert) override;
    std::shared_ptr<Panel> showOpenPanel(const OpenPanel& panel, OpenPanelEnded ended) override;
    void showSavePanel(const SavePanel& panel, SavePanelEnded ended) override;
    void showAbout(const About& about) override;

    // The window open panels attach to as sheets; none until the shell sets one.
    void setMainWindow(QWindow* window) { mainWindow_ = window; }

    // The name filter of the open panel's kinds: every glob pattern of the system's MIME
    // types of each kind ("video/..." for movies, "image/..." for images), sorted.
    static std::vector<std::string> patterns(const std::vector<FileKind>& kinds);

private:
    QPointer<QWindow> mainWindow_;
    QPointer<QWidget> about_;
};

// Answers each alert with the next of `answers`, then with `otherwise`. A panel takes
// the next of its preset answers at the next turn of the event loop; without one it
// stays open until the caller ends it (`endOpenPanel`, `endSavePanel`).
class PresetDialogs final : public Dialogs {
public:
    explicit PresetDialogs(std::size_t otherwise = 0) : otherwise(otherwise) {}
    ~PresetDialogs() override;
    PresetDialogs(const PresetDialogs&) = delete;
    PresetDialogs& operator=(const PresetDialogs&) = delete;
    std::size_t runModal(const Alert& alert) override;
    std::shared_ptr<Panel> showOpenPanel(const OpenPanel& panel, OpenPanelEnded ended) override;
    void showSavePanel(const SavePanel& panel, SavePanelEnded ended) override;
    void showAbout(const About& about) override { abouts.push_back(about); }

    // Ends the open panel shown `index`-th (from 0) with `chosen`, at once; nothing
    // when it has ended already.
    void endOpenPanel(std::size_t index, Chosen chosen);
    void endSavePanel(std::size_t index, std::optional<std::filesystem::path> destination);

    std::deque<std::size_t> answers;
    std::size_t otherwise;
    std::vector<Alert> shown;
    std::vector<About> abouts;

    // One panel that was shown: what it asked, how often it was brought to the front,
    // and whether it is still open.
    template <typename Question, typename Ended>
    struct ShownPanel {
        Question panel;
        Ended ended;
        int broughtToFront = 0;
        bool isOpen = true;
    };
    std::deque<Chosen> openAnswers;
    std::deque<std::optional<std::filesystem::path>> saveAnswers;
    // Deques: a panel's handle keeps pointing at its entry while more are shown.
    std::deque<ShownPanel<OpenPanel, OpenPanelEnded>> openPanels;
    std::deque<ShownPanel<SavePanel, SavePanelEnded>> savePanels;

private:
    // Cleared when the dialogs go, so that a late answer or a panel's handle finds
    // nothing to reach.
    std::shared_ptr<PresetDialogs*> self_ = std::make_shared<PresetDialogs*>(this);
};

}  // namespace vividra::platform
