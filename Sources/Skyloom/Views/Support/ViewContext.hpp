#pragma once
// What one QML engine's views reach: the model and the C++-owned instances behind the
// singletons (`AppModel`, `Design`, `TextSize`, `Lists`). The shell and the view tests
// make one per engine and attach it before loading any view; it must outlive the engine's
// views.

#include <QString>
#include <QUrl>

#include <memory>

#include "Skyloom/Platform/Appearance.hpp"
#include "Skyloom/Platform/TextScaling.hpp"

class QQmlEngine;

namespace vividra {

class AppModel;
class Design;
class TextSize;
class ModelLists;

class ViewContext {
public:
    // `textScaling` is the desktop's text size; none means the desktop portal's.
    // `appearance` is the look the views follow; none means the model's. Both must outlive
    // the context.
    explicit ViewContext(AppModel& model, platform::TextScaling* textScaling = nullptr,
                         platform::Appearance* appearance = nullptr);
    ~ViewContext();
    ViewContext(const ViewContext&) = delete;
    ViewContext& operator=(const ViewContext&) = delete;

    // Makes the module's QML reachable (qrc:/qt/qml is no default import path in Qt 6.4),
    // loads the fonts, makes disabled items read as disabled to assistive technology
    // (`accessibleEnabledState`) and shows this context's instances to `engine`.
    void attach(QQmlEngine& engine);
    // The context attached to `engine`; a fatal error when there is none.
    static ViewContext& of(QQmlEngine* engine);

    AppModel& model() const { return model_; }
    Design& design() const { return *design_; }
    TextSize& textSize() const { return *textSize_; }
    ModelLists& lists() const { return *lists_; }

    // The address of a view of the module: `url("Design/Symbol.qml")`.
    static QUrl url(const QString& path);
    // The module's import path.
    static constexpr const char* importPath = "qrc:/qt/qml";

private:
    // Keeps the module's type registration in the program.
    void (*registration_)();
    AppModel& model_;
    std::unique_ptr<platform::TextScaling> ownTextScaling_;
    std::unique_ptr<Design> design_;
    std::unique_ptr<TextSize> textSize_;
    std::unique_ptr<ModelLists> lists_;
};

namespace fonts {
// Loads Inter (the interface font, made the application's font) and the symbol font from
// the system's font folders, once per process; false when either is missing.
bool load();
}  // namespace fonts

}  // namespace vividra
