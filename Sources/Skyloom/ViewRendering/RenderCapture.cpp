// The render's looks and the capture of one item from the scene graph into a PNG file.
#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>

#include <chrono>
#include <cmath>
#include <exception>

#include "Platform/FileSystem/FolderHandle.hpp"
#include "Skyloom/ViewRendering/RenderEvidence.hpp"
#include "Skyloom/Concurrency/SignalWait.hpp"

namespace vividra {

namespace {

constexpr std::chrono::seconds grabLimit{10};

// Encodes `image` as PNG and replaces `destination` with it in its folder (which must exist):
// written beside the name and renamed over it, so a link there is replaced, never written
// through, and a FIFO never waited on. False when nothing was written.
bool replaceFile(const std::filesystem::path& destination, const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return false;
    try {
        const std::filesystem::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
        platform::FolderHandle::open(folder, /*create*/ false)
            .writeAtomically(destination.filename().native(), std::string_view(bytes.constData(), bytes.size()));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

const std::array<RenderEvidence::Variant, 3>& RenderEvidence::variants() {
    static const std::array<Variant, 3> list{{
        {.name = "light", .appearance = {.dark = false}, .text = 3, .textSize = "large"},
        {.name = "dark", .appearance = {.dark = true}, .text = 3, .textSize = "large"},
        {.name = "dark-large-text", .appearance = {.dark = true}, .text = 8, .textSize = "accessibility2"},
    }};
    return list;
}

QCoro::Task<bool> RenderEvidence::capture(QQuickItem* item, std::filesystem::path destination, int scale) {
    const QPointer<QQuickItem> held(item);
    if (!held || scale < 1) co_return false;
    const double width = held->width();
    const double height = held->height();
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) co_return false;
    const double pixelWidth = std::trunc(width) * scale;
    const double pixelHeight = std::trunc(height) * scale;
    // Below one point, or beyond what an image can hold.
    if (pixelWidth < 1 || pixelHeight < 1 || pixelWidth > 32767 || pixelHeight > 32767) co_return false;
    // A grab renders the item's subtree in the window's next frame: only a shown window has one.
    const QQuickWindow* window = held->window();
    if (window == nullptr || !window->isVisible()) co_return false;
    const QSharedPointer<QQuickItemGrabResult> result =
        held->grabToImage(QSize(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight)));
    if (!result) co_return false;
    const bool ready = co_await signalWait::orLimit(result.data(), &QQuickItemGrabResult::ready, grabLimit);
    if (!ready) co_return false;
    const QImage grabbed = result->image();
    if (grabbed.isNull() || !held || held->window() == nullptr) co_return false;
    // Eight bits per sample with an alpha channel, whatever the grab's own format: what the
    // item does not draw (around a view without a background of its own, such as the
    // welcome sheet's content) stays transparent, and an opaque picture keeps alpha 255.
    const QImage image = grabbed.convertToFormat(QImage::Format_ARGB32);
    co_return replaceFile(destination, image);
}

}  // namespace vividra
