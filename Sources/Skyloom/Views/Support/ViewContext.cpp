// The engine's view context, the module's plugin and the fonts.
#include "Skyloom/Views/Support/ViewContext.hpp"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>

#include <array>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Design/Design.hpp"
#include "Skyloom/Views/Design/TextSize.hpp"
#include "Skyloom/Views/Lists/ModelLists.hpp"
#include "Skyloom/Views/Support/AccessibleEnabledState.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"
#include "WallpaperCore/Support/SymbolTable.hpp"

// The module "Skyloom" has no plugin: its generated registration registers the types when
// the program starts, once this reference has linked it in.
void qml_register_types_Skyloom();

namespace vividra {
namespace {

// The engine property under which `attach` stores this context's address and `of` reads it back.
// Both must use this one name.
constexpr const char* contextProperty = "vividraViewContext";

}  // namespace

// Members are built in declaration order, so `ownTextScaling_` exists before `textSize_` reads it.
// It is made only when no `textScaling` is given, and otherwise stays null and is never
// dereferenced. Keeping the registration function's address in `registration_` is what links the
// module's type registration into the program.
ViewContext::ViewContext(AppModel& model, platform::TextScaling* textScaling, platform::Appearance* appearance)
    : registration_(&qml_register_types_Skyloom),
      model_(model),
      ownTextScaling_(textScaling ? nullptr : std::make_unique<platform::LinuxTextScaling>()),
      design_(std::make_unique<Design>(appearance ? *appearance : model.appearance())),
      textSize_(std::make_unique<TextSize>(textScaling ? *textScaling : *ownTextScaling_)),
      lists_(std::make_unique<ModelLists>(model)) {}

// Defined here, where `Design`, `TextSize` and `ModelLists` are complete types. The header only
// declares them, and each `unique_ptr` needs the complete type to delete its object.
ViewContext::~ViewContext() = default;

void ViewContext::attach(QQmlEngine& engine) {
    fonts::load();
    accessibleEnabledState::install();
    engine.addImportPath(QString::fromLatin1(importPath));
    // The context is no QObject, so it travels as an untyped pointer. Nothing keeps it alive; it
    // must outlive every view of the engine.
    engine.setProperty(contextProperty, QVariant::fromValue(static_cast<void*>(this)));
    engine.setProperty(AppModel::qmlInstanceProperty, QVariant::fromValue(static_cast<QObject*>(&model_)));
    // The `unique_ptr` members own these objects. C++ ownership keeps the JavaScript engine's
    // garbage collection from deleting them as well once QML holds them.
    for (QObject* owned : std::initializer_list<QObject*>{design_.get(), textSize_.get(), lists_.get()})
        QJSEngine::setObjectOwnership(owned, QJSEngine::CppOwnership);
}

// A null engine and an engine that was never attached both end in `qFatal`, which stops the
// program, so callers never see a missing context.
ViewContext& ViewContext::of(QQmlEngine* engine) {
    auto* context = engine ? static_cast<ViewContext*>(engine->property(contextProperty).value<void*>()) : nullptr;
    if (context == nullptr) qFatal("the QML engine has no view context: attach one before loading a view");
    return *context;
}

QUrl ViewContext::url(const QString& path) {
    // The path is appended as is: `url("Design/Symbol.qml")` gives
    // "qrc:/qt/qml/Skyloom/Views/Design/Symbol.qml".
    return QUrl(QStringLiteral("qrc:/qt/qml/Skyloom/Views/") + path);
}

bool fonts::load() {
    // A function-local static runs the loader once per process, even when threads race. Every
    // later call returns that first outcome, so a font that failed is never tried again.
    static const bool loaded = [] {
        constexpr std::array files{
            "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
            "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
            "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
            "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
            symbolTable::fontFile.data(),
        };
        // A missing file is logged and the rest are still loaded. The result is true only when all
        // five files loaded.
        bool all = true;
        for (const char* file : files) {
            if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) {
                Diagnostics::app().error(std::string("the font ") + file + " could not be loaded");
                all = false;
            }
        }
        // Setting the application font needs a `QGuiApplication`. A process with only a
        // `QCoreApplication`, or with no application object, registers the fonts but keeps its
        // default font, since `qobject_cast` of null gives null.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
            QFont font(QStringLiteral("Inter"));
            // The size is set in pixels, not in points.
            font.setPixelSize(13);
            QGuiApplication::setFont(font);
        }
        return all;
    }();
    return loaded;
}

}  // namespace vividra
