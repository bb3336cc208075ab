// The off-screen audit window.
#include "Skyloom/SelfCheck/AuditWindow.hpp"

#include <QGuiApplication>
#include <QQuickView>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra {

AuditWindow::AuditWindow(AppModel& model) : model_(model), context_(std::make_unique<ViewContext>(model)) {
    context_->attach(engine_);
    view_ = std::make_unique<QQuickView>(&engine_, nullptr);
    view_->setTitle(QStringLiteral("Vividra"));
    // Never managed (so never moved onto a screen), never framed, never focused.
    view_->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                    Qt::WindowDoesNotAcceptFocus);
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->setGeometry(left, top, width, height);
}

AuditWindow::~AuditWindow() {
    // The views show the model and the context: they go first.
    view_.reset();
}

void AuditWindow::show(Page page) {
    model_.setPage(page);
    model_.setSelection(std::nullopt);
    model_.setSearchVisible(false);
    // A new root each time, so that the page is made as a user would first see it.
    view_->setSource(ViewContext::url(QStringLiteral("Shell/MainView.qml")));
    for (const QQmlError& error : view_->errors()) Diagnostics::app().error(error.toString().toStdString());
    view_->setPosition(left, top);
    view_->show();
    // Behind the other windows of its level; Qt's headless platforms have no stacking.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) view_->lower();
}

void AuditWindow::close() {
    view_->close();
}

}  // namespace vividra
