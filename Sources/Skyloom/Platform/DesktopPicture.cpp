// The desktop picture on X11: drawn into the root window's background pixmap, with
// the application's record of what it drew; and the fake of the tests.
#include "Skyloom/Platform/DesktopPicture.hpp"

#include <QImage>
#include <QPainter>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>

#include "Platform/X11/PixelFormat.hpp"
#include "Platform/X11/PutImage.hpp"
#include "Skyloom/Platform/X11.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace vividra::platform {
namespace {

// The record, or an empty object when it is missing, unreadable or belongs to a
// background that another tool has replaced since.
Json currentRecord(x11::Connection& x) {
    // The record is read as bytes and the published background as a list of cardinals, of which
    // only the first is compared below.
    const auto text = x.bytes(x.root(), X11DesktopPicture::recordProperty);
    const auto published = x.cardinals(x.root(), "_XROOTPMAP_ID");
    if (!text || published.empty()) return Json::object();
    // Parsed without exceptions: malformed text yields a discarded value, which fails the
    // is_object test and so reads as no record.
    Json record = Json::parse(*text, nullptr, false);
    // The stored pixmap id must equal the one now in _XROOTPMAP_ID. Any other pixmap means the
    // background was replaced, and all the stale entries are dropped at once.
    if (!record.is_object() || !record.contains("pixmap") || !record["pixmap"].is_number_unsigned() ||
        record["pixmap"].get<std::uint64_t>() != published.front() || !record.contains("screens") ||
        !record["screens"].is_object())
        return Json::object();
    return record["screens"];
}

std::optional<Json> entryFor(const DisplayScreen& screen) {
    // Reads go through the shared connection, unlike setPreparedImage, which opens its own.
    auto& x = x11::shared();
    const Json screens = currentRecord(x);
    // Entries are keyed by displayKey, the same key setPreparedImage writes under.
    const auto found = screens.find(displayKey(screen));
    if (found == screens.end() || !found->is_object()) return std::nullopt;
    return *found;
}

// The picture as it fills a screen of `size`, black where it does not reach.
QImage composed(const QImage& image, QSize size, const DesktopPictureOptions& options) {
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    // fit is the largest scale that keeps the whole picture on screen, fill the smallest that
    // covers the screen; e.g. a 1000x500 picture on 1920x1080 gives fit 1.92 and fill 2.16.
    const double fit = std::min(double(size.width()) / image.width(), double(size.height()) / image.height());
    const double fill = std::max(double(size.width()) / image.width(), double(size.height()) / image.height());
    const double proportional = options.allowClipping.value_or(false) ? fill : fit;
    QSizeF target;
    switch (options.imageScaling.value_or(DesktopPictureOptions::proportionallyUpOrDown)) {
        // Case 0 never enlarges: the 1000x500 picture stays 1000x500, centred at (460, 290), while
        // a larger one shrinks by the proportional factor.
        case 0: target = QSizeF(image.size()) * std::min(1.0, proportional); break;
        case 1: target = QSizeF(size); break;
        case 2: target = QSizeF(image.size()); break;
        // Case 3 and any unknown value: with fit, 1000x500 becomes 1920x960 at (0, 60) between
        // black bars; with fill it becomes 2160x1080 at (-120, 0), cropped by the canvas.
        default: target = QSizeF(image.size()) * proportional; break;
    }
    // Centres the target; a negative origin crops equally on both sides.
    const QRectF rectangle((size.width() - target.width()) / 2, (size.height() - target.height()) / 2,
                           target.width(), target.height());
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // drawImage scales the image into the rectangle, and the smooth hint turns on filtered
    // scaling.
    painter.drawImage(rectangle, image);
    painter.end();
    return canvas;
}

std::string quotedName(const std::filesystem::path& file) {
    return "\u201C" + file.filename().string() + "\u201D";
}

}  // namespace

// A missing entry and a non-string file field both answer nothing.
std::optional<std::filesystem::path> X11DesktopPicture::imageFile(const DisplayScreen& screen) const {
    const auto entry = entryFor(screen);
    if (!entry || !entry->contains("file") || !(*entry)["file"].is_string()) return std::nullopt;
    return std::filesystem::path((*entry)["file"].get<std::string>());
}

DesktopPictureOptions X11DesktopPicture::options(const DisplayScreen& screen) const {
    DesktopPictureOptions options;
    const auto entry = entryFor(screen);
    if (!entry) return options;
    // Each option is taken only when it has the expected JSON type; otherwise it stays absent and
    // its default applies.
    if (const auto scaling = entry->find("imageScaling"); scaling != entry->end() && scaling->is_number_integer())
        options.imageScaling = scaling->get<int>();
    if (const auto clipping = entry->find("allowClipping"); clipping != entry->end() && clipping->is_boolean())
        options.allowClipping = clipping->get<bool>();
    return options;
}

PreparedPicture preparePicture(const std::filesystem::path& file, const DisplayScreen& screen,
                               const DesktopPictureOptions& options) {
    // The size is taken from the screen now, so setPreparedImage can tell whether the screen has
    // changed since.
    PreparedPicture prepared{file, options, screen.frame.size(), false, {}};
    const QImage image(QString::fromStdString(file.string()));
    prepared.readable = !image.isNull();
    // pixels stay empty when the file is unreadable or the screen has no area; setPreparedImage
    // throws in both cases.
    if (prepared.readable && !screen.frame.isEmpty()) prepared.pixels = composed(image, prepared.size, options);
    return prepared;
}

void X11DesktopPicture::setImage(const std::filesystem::path& file, const DisplayScreen& screen,
                                 const DesktopPictureOptions& options) {
    // Prepares on the calling thread, so the decoding and scaling happen here.
    setPreparedImage(preparePicture(file, screen, options), screen);
}

void X11DesktopPicture::setPreparedImage(const PreparedPicture& prepared, const DisplayScreen& screen) {
    // The screen changed size after preparation: setImage prepares again, and its fresh
    // PreparedPicture matches screen.frame.size(), so this test passes on the second call.
    if (prepared.size != screen.frame.size()) {
        setImage(prepared.file, screen, prepared.options);
        return;
    }
    const std::filesystem::path& file = prepared.file;
    const DesktopPictureOptions& options = prepared.options;
    if (!prepared.readable)
        throw DesktopPictureError("The file " + quotedName(file) + " couldn\u2019t be opened as a picture.");
    if (screen.frame.isEmpty()) throw DesktopPictureError("The screen has no area to show a picture on.");

    // A connection of its own whose pixmap is kept after it closes: the background must
    // outlive this process, as with every desktop tool that sets one.
    x11::Connection x;
    // The picture is put as QImage::Format_RGB32 pixels at depth 24.
    if (x.screen()->root_depth != 24 || !x11::rootTakesBgrx(x))
        throw DesktopPictureError("This display\u2019s pixel format is not supported.");
    xcb_connection_t* c = x.get();
    const xcb_window_t root = x.root();
    // The pixmap covers the whole root window across all screens; this screen's picture goes into
    // its own part of it.
    const std::uint16_t width = x.screen()->width_in_pixels;
    const std::uint16_t height = x.screen()->height_in_pixels;

    // Starts from the current record so the entries of other screens survive; if another tool
    // replaced the background, currentRecord is empty and only this screen is recorded.
    Json record = Json::object();
    record["screens"] = currentRecord(x);
    Json entry = {{"file", file.string()}};
    if (options.imageScaling) entry["imageScaling"] = *options.imageScaling;
    if (options.allowClipping) entry["allowClipping"] = *options.allowClipping;
    record["screens"][displayKey(screen)] = std::move(entry);

    // Resources created on this connection survive its closing, which lets the pixmap remain the
    // background after the process exits.
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    // Both are read before the new id is published, for the copy and the release below.
    const auto previous = x.cardinals(root, "_XROOTPMAP_ID");
    const auto previousSetter = x.cardinals(root, "ESETROOT_PMAP_ID");
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, x.screen()->root_depth, pixmap, root, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t black[] = {x.screen()->black_pixel, 0};
    // Graphics exposures are off, so the copy below produces no exposure events on this
    // connection.
    xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, black);
    const xcb_rectangle_t whole{0, 0, width, height};
    // Black first, so any area covered by neither the old background nor the new picture is black.
    xcb_poly_fill_rectangle(c, pixmap, gc, 1, &whole);
    if (!previous.empty()) {
        // The other screens keep what they showed.
        auto geometry = x11::reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, previous.front()), nullptr));
        // Only a pixmap of the root's depth can be copied, and the copy is clipped to the smaller
        // of the two sizes when the screen layout has changed.
        if (geometry && geometry->depth == x.screen()->root_depth)
            xcb_copy_area(c, previous.front(), pixmap, gc, 0, 0, 0, 0, std::min(width, geometry->width),
                          std::min(height, geometry->height));
    }

    // Through shared memory where the display offers it (on the main thread, a full screen
    // written to the socket held it for about 40 ms), else through the socket.
    const QImage& pixels = prepared.pixels;
    const auto columns = static_cast<std::uint16_t>(pixels.width());
    const auto rows = static_cast<std::uint16_t>(pixels.height());
    const auto rowBytes = static_cast<std::size_t>(pixels.bytesPerLine());
    // The frame origin is the screen's offset within the root window, so the picture lands in that
    // screen's region.
    const auto left = static_cast<std::int16_t>(screen.frame.x());
    const auto top = static_cast<std::int16_t>(screen.frame.y());
    if (!x11::putImageShared(c, pixmap, gc, pixels.constBits(), columns, rows, rowBytes, left, top, 24))
        x11::putImageInBands(c, pixmap, gc, pixels.constBits(), columns, rows, rowBytes, left, top, 24);
    xcb_free_gc(c, gc);

    const std::uint32_t background[] = {pixmap};
    xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, background);
    // A width and height of 0 clear to the window's edges, repainting the whole root with the new
    // background.
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);
    x.setCardinals(root, "_XROOTPMAP_ID", XCB_ATOM_PIXMAP, background);
    x.setCardinals(root, "ESETROOT_PMAP_ID", XCB_ATOM_PIXMAP, background);
    // The record keeps the pixmap id so currentRecord can later check that it is still the
    // published one.
    record["pixmap"] = pixmap;
    std::string text;
    try {
        text = record.dump();
    } catch (const Json::exception&) {
        throw DesktopPictureError("The file " + quotedName(file) + " has a name that cannot be recorded.");
    }
    x.setBytes(root, recordProperty, x.atom("UTF8_STRING"), text);
    // The former background was left behind by a tool like this one: free it.
    if (!previous.empty() && !previousSetter.empty() && previous.front() == previousSetter.front() &&
        previous.front() != pixmap)
        xcb_kill_client(c, previous.front());
    // The sync makes the server process every request, so any error has arrived before the queue
    // is drained.
    x.sync();
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        // X errors come through the event queue with response type 0. The first one throws, after
        // the background has already changed.
        const bool failed = event->response_type == 0;
        std::free(event);
        if (failed) throw DesktopPictureError("The display refused the desktop picture.");
    }
}

std::optional<std::filesystem::path> FakeDesktopPicture::imageFile(const DisplayScreen& screen) const {
    // readBackAbsent affects only imageFile; options still answers from pictures.
    if (readBackAbsent) return std::nullopt;
    const auto found = pictures.find(displayKey(screen));
    if (found == pictures.end()) return std::nullopt;
    return found->second.file;
}

DesktopPictureOptions FakeDesktopPicture::options(const DisplayScreen& screen) const {
    const auto found = pictures.find(displayKey(screen));
    return found == pictures.end() ? DesktopPictureOptions{} : found->second.options;
}

void FakeDesktopPicture::setImage(const std::filesystem::path& file, const DisplayScreen& screen,
                                  const DesktopPictureOptions& options) {
    const std::string key = displayKey(screen);
    // A refused screen throws before anything is stored, so it appears in neither pictures nor
    // writes.
    if (refused.contains(key)) throw DesktopPictureError("The desktop picture of " + key + " was refused.");
    pictures[key] = Entry{file, options};
    // writes keeps every repeat, unlike pictures, which holds only the latest entry per key.
    writes.emplace_back(key, file);
}

}  // namespace vividra::platform
