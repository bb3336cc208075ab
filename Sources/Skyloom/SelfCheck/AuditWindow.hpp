#pragma once
// The self-check's off-screen audit window: the main window's content (`MainView.qml`)
// on the model, in a window outside every screen that the window manager leaves alone
// and that never takes the focus, made afresh for each page the audit reads.

#include <QQmlEngine>

#include <memory>

#include "Skyloom/Model/ModelTypes.hpp"

class QQuickView;

namespace vividra {

class AppModel;
class ViewContext;

class AuditWindow {
public:
    // The content size of the main window's largest frame, and where the window lies.
    static constexpr int width = 1594;
    static constexpr int height = 1044;
    static constexpr int left = -5000;
    static constexpr int top = -5000;

    explicit AuditWindow(AppModel& model);
    ~AuditWindow();
    AuditWindow(const AuditWindow&) = delete;
    AuditWindow& operator=(const AuditWindow&) = delete;

    // Puts the model on `page` with no selection and the search panel hidden, makes a new
    // `MainView` root (the previous one goes) and shows the window behind all others.
    void show(Page page);
    // Takes the window off the display; the window itself stays (and stays in the
    // accessibility tree) until it is destroyed.
    void close();

    QQuickView& view() const { return *view_; }

private:
    AppModel& model_;
    std::unique_ptr<ViewContext> context_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickView> view_;
};

}  // namespace vividra
