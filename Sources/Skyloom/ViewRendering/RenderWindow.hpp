#pragma once
// The one window of a render of the views: frameless, bypassing the window manager, never
// focused, off every screen at (-5000, -5000). It shows one root view of the module at a
// time, made afresh for each look, through a view context of its own: the look and the text
// size it draws in are its own and never the model's.

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "Skyloom/ViewRendering/RenderEvidence.hpp"
#include "Skyloom/Platform/Appearance.hpp"
#include "Skyloom/Platform/TextScaling.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

class AppModel;

// The render's appearance: the look of the variant drawn, set as the override.
class RenderAppearance final : public platform::Appearance {
protected:
    platform::Look desktopLook() const override { return {}; }
};

// The render's text size comes from the step override alone.
class NoTextScaling final : public platform::TextScaling {
public:
    std::optional<double> factor() const override { return std::nullopt; }
};

class RenderWindow {
public:
    // Made and mapped at once, at 1594 x 1044, behind the other windows.
    explicit RenderWindow(AppModel& model);
    ~RenderWindow();
    RenderWindow(const RenderWindow&) = delete;
    RenderWindow& operator=(const RenderWindow&) = delete;

    // The size of the window's content for the scene.
    void setContentSize(QSize size);
    // Destroys the root item shown so far and shows a new one of the module's view
    // `path` ("Shell/MainView.qml") at the content size, in `variant`'s look and text size.
    // Null (nothing shown) when the view cannot be made; its errors go to standard error.
    QQuickItem* host(const QString& path, const RenderEvidence::Variant& variant);
    // Lays out and displays: the window's polish and one rendered frame (at most 10 s).
    QCoro::Task<void> display();
    // Destroys the root item and hides the window.
    void close();

    QQuickWindow& window() { return window_; }
    ViewContext& context() { return context_; }

private:
    void dropRoot();

    RenderAppearance appearance_;
    NoTextScaling textScaling_;
    ViewContext context_;
    QQmlEngine engine_;
    QQuickWindow window_;
    QPointer<QQuickItem> root_;
};

}  // namespace vividra
