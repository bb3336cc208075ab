// The tile canvas: gradients, FreeType glyphs, scaled pictures and PNG files.
#include "SkyloomExtension/Settings/TileCanvas.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <png.h>

namespace vividra::extension::tiles {

// --- Fonts -------------------------------------------------------------------------

struct Font::State {
    // Font::open can fail after creating only the library, so both handles may be null. The face
    // is released before the library that created it.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~State() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

// The code points of UTF-8 text; a malformed byte stands for itself.
std::u32string codePoints(std::string_view text) {
    // Each lead byte sets the sequence length, and the payload bits are gathered six at a time.
    // For example, "é" is the bytes C3 A9: C3 gives length 2, so C3 & 0x1F = 0x03, and (0x03 << 6)
    // | (A9 & 0x3F) = 0xE9.
    std::u32string points;
    for (std::size_t index = 0; index < text.size();) {
        const auto byte = static_cast<unsigned char>(text[index]);
        // Continuation bytes (10xxxxxx) and bytes from F8 upward get length 1, so they are emitted
        // as themselves.
        const int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
        // When a sequence would run past the end of the text, its lead byte is emitted alone, and
        // the remaining bytes are handled one by one on later passes.
        if (length == 1 || index + length > text.size()) {
            points.push_back(byte);
            ++index;
            continue;
        }
        char32_t point = byte & (0x7F >> length);
        for (int next = 1; next < length; ++next) point = (point << 6) | (static_cast<unsigned char>(text[index + next]) & 0x3F);
        points.push_back(point);
        index += length;
    }
    return points;
}

// With hinting off, outlines and advances scale exactly with the size. This keeps the linear
// advances used for layout consistent with the rendered glyphs.
constexpr FT_Int32 loadFlags = FT_LOAD_NO_HINTING;

}  // namespace

Font::Font(std::unique_ptr<State> state) : state_(std::move(state)) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

std::optional<Font> Font::open(const std::filesystem::path& file, double pixelSize) {
    auto state = std::make_unique<State>();
    if (FT_Init_FreeType(&state->library) != 0) return std::nullopt;
    if (FT_New_Face(state->library, file.c_str(), 0, &state->face) != 0) return std::nullopt;
    // FreeType sizes are 26.6 fixed point. At 72 dpi a point equals a pixel, so a size of 24 px
    // becomes 1536.
    if (FT_Set_Char_Size(state->face, 0, static_cast<FT_F26Dot6>(std::lround(pixelSize * 64)), 72, 72) != 0) {
        return std::nullopt;
    }
    return Font(std::move(state));
}

bool Font::hasGlyph(char32_t codePoint) const {
    return FT_Get_Char_Index(state_->face, codePoint) != 0;
}

double Font::advance(char32_t codePoint) const {
    // drawGlyph may have left a sub-pixel translation set, so the transform is reset before
    // loading. A glyph that fails to load advances by 0.
    FT_Set_Transform(state_->face, nullptr, nullptr);
    if (FT_Load_Char(state_->face, codePoint, loadFlags) != 0) return 0;
    // linearHoriAdvance is 16.16 fixed point; for example, 655360 gives 10 px.
    return static_cast<double>(state_->face->glyph->linearHoriAdvance) / 65536.0;
}

double Font::descent() const {
    // FreeType's descender is negative and in 26.6 units, so -320 becomes a descent of 5 px.
    return -static_cast<double>(state_->face->size->metrics.descender) / 64.0;
}

// For example, "ab" with spacing 2 measures advance(a) + advance(b) + 2. Empty text measures 0.
double Font::measure(std::string_view text, double spacing) const {
    const std::u32string points = codePoints(text);
    double width = 0;
    for (char32_t point : points) width += advance(point);
    if (points.size() > 1) width += spacing * static_cast<double>(points.size() - 1);
    return width;
}

// --- Canvas ------------------------------------------------------------------------

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4, 0.0) {}

// This is a premultiplied "over" blend. Coverage scales the colour's alpha: a colour with alpha
// 0.5 at coverage 0.5 covers 25% of the pixel. Pixels off the canvas and zero coverage are
// ignored.
void Canvas::blend(int x, int row, Colour colour, double coverage) {
    if (x < 0 || row < 0 || x >= width_ || row >= height_ || coverage <= 0) return;
    const double alpha = std::clamp(colour.alpha * coverage, 0.0, 1.0);
    double* pixel = &pixels_[(static_cast<std::size_t>(row) * width_ + x) * 4];
    pixel[0] = colour.red * alpha + pixel[0] * (1 - alpha);
    pixel[1] = colour.green * alpha + pixel[1] * (1 - alpha);
    pixel[2] = colour.blue * alpha + pixel[2] * (1 - alpha);
    pixel[3] = alpha + pixel[3] * (1 - alpha);
}

bool Canvas::fillLinearGradient(std::span<const Colour> colours, double angleDegrees) {
    if (colours.size() < 2) return false;
    const double angle = angleDegrees * std::numbers::pi / 180.0;
    const double dx = std::cos(angle);
    const double dy = std::sin(angle);
    // Projecting the half-diagonal onto the axis gives half this length. Dividing by the full
    // length maps the two farthest corners to t = 0 and t = 1.
    const double length = width_ * std::abs(dx) + height_ * std::abs(dy);
    const double segments = static_cast<double>(colours.size() - 1);
    for (int row = 0; row < height_; ++row) {
        // Rows are stored top first, so the row index is flipped to get y-up coordinates. For
        // example, at a height of 270, row 0 gives y = 134.5.
        const double y = height_ - row - 0.5 - height_ / 2.0;  // y up, from the centre
        for (int column = 0; column < width_; ++column) {
            const double x = column + 0.5 - width_ / 2.0;
            // On a 480 × 270 canvas at 0°, column 0 gives x = -239.5 and t ≈ 0.001, which is
            // nearly the first colour. At 90°, row 0 gives t ≈ 0.998, which is nearly the last
            // colour.
            const double t = std::clamp((x * dx + y * dy) / length + 0.5, 0.0, 1.0);
            const double position = t * segments;
            // Capping the index keeps t = 1 inside the last segment. With three colours, position
            // 2 gives index 1 with f = 1, which is exactly the third colour.
            const auto index = std::min(static_cast<std::size_t>(position), colours.size() - 2);
            const double f = position - static_cast<double>(index);
            const Colour& a = colours[index];
            const Colour& b = colours[index + 1];
            const Colour mixed{a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
                               a.blue + (b.blue - a.blue) * f, a.alpha + (b.alpha - a.alpha) * f};
            blend(column, row, mixed, 1.0);
        }
    }
    return true;
}

void Canvas::drawGlyph(const Font& font, char32_t codePoint, double penX, double baselineY, Colour colour) {
    const FT_Face face = font.state_->face;
    const double wholeX = std::floor(penX);
    const double wholeY = std::floor(baselineY);
    // Only the fractional part of the pen position is passed to FreeType, as a 26.6 translation;
    // the whole part offsets the bitmap. For example, penX 10.25 gives a delta of 16 and a whole
    // part of 10.
    FT_Vector delta{static_cast<FT_Pos>(std::lround((penX - wholeX) * 64)),
                    static_cast<FT_Pos>(std::lround((baselineY - wholeY) * 64))};
    FT_Set_Transform(face, nullptr, &delta);
    const bool loaded = FT_Load_Char(face, codePoint, loadFlags | FT_LOAD_RENDER) == 0;
    // The transform is reset so that later loads are not shifted by this glyph's offset.
    FT_Set_Transform(face, nullptr, nullptr);
    if (!loaded) return;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    // Only 8-bit grey coverage bitmaps are drawn. Any other pixel mode is silently skipped.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    const int left = static_cast<int>(wholeX) + face->glyph->bitmap_left;
    // bitmap_top measures upwards from the baseline, while canvas rows count down from the top.
    // For example, on a 270-high canvas with the baseline at 50 and bitmap_top 20, drawing starts
    // at row 200.
    const int top = height_ - (static_cast<int>(wholeY) + face->glyph->bitmap_top);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        // Rows are stepped by the bitmap's pitch, which can be wider than its width.
        const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        for (unsigned column = 0; column < bitmap.width; ++column) {
            blend(left + static_cast<int>(column), top + static_cast<int>(row), colour, line[column] / 255.0);
        }
    }
}

bool Canvas::drawSymbol(const Font& font, char32_t codePoint, Rect rect, Colour colour) {
    if (!font.hasGlyph(codePoint)) return false;
    const FT_Face face = font.state_->face;
    FT_Set_Transform(face, nullptr, nullptr);
    if (FT_Load_Char(face, codePoint, loadFlags) != 0) return false;
    // The ink box of the outline, relative to the pen on the baseline (26.6, y up).
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    const double inkLeft = box.xMin / 64.0;
    const double inkBottom = box.yMin / 64.0;
    const double inkWidth = (box.xMax - box.xMin) / 64.0;
    const double inkHeight = (box.yMax - box.yMin) / 64.0;
    const double penX = rect.x + (rect.width - inkWidth) / 2 - inkLeft;
    const double baseline = rect.y + (rect.height - inkHeight) / 2 - inkBottom;
    drawGlyph(font, codePoint, penX, baseline, colour);
    return true;
}

void Canvas::drawText(const Font& font, std::string_view text, double x, double y, double spacing, Colour colour) {
    // Raising the baseline by the descent places the line's lowest point at y.
    const double baseline = y + font.descent();
    double pen = x;
    for (char32_t point : codePoints(text)) {
        drawGlyph(font, point, pen, baseline, colour);
        // The pen also moves after the last character, but that move is never used.
        pen += font.advance(point) + spacing;
    }
}

void Canvas::drawImage(const RgbaImage& image, Rect rect) {
    if (image.width <= 0 || image.height <= 0 || rect.width <= 0 || rect.height <= 0) return;
    // Premultiplied source samples, so that transparent edges do not darken.
    const auto sample = [&](int sx, int sy, int channel) {
        sx = std::clamp(sx, 0, image.width - 1);
        sy = std::clamp(sy, 0, image.height - 1);
        const std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(sy) * image.width + sx) * 4];
        const double alpha = pixel[3] / 255.0;
        return channel == 3 ? alpha : pixel[channel] / 255.0 * alpha;
    };
    // The loop covers every canvas pixel the rect touches, including partial ones at its edges.
    // Rows are flipped because the rect is given in y-up coordinates.
    const int firstColumn = static_cast<int>(std::floor(rect.x));
    const int lastColumn = static_cast<int>(std::ceil(rect.x + rect.width));
    const int firstRow = static_cast<int>(std::floor(height_ - (rect.y + rect.height)));
    const int lastRow = static_cast<int>(std::ceil(height_ - rect.y));
    const double top = height_ - (rect.y + rect.height);
    for (int row = firstRow; row < lastRow; ++row) {
        for (int column = firstColumn; column < lastColumn; ++column) {
            // Each pixel centre is mapped into image coordinates, with sample centres at whole
            // numbers. For example, drawing a 480-wide image into a 240-wide rect maps column
            // centre 0.5 to u = 0.5.
            const double u = (column + 0.5 - rect.x) / rect.width * image.width - 0.5;
            const double v = (row + 0.5 - top) / rect.height * image.height - 0.5;
            // Pixels whose centre falls outside the image's extent are left untouched. Samples at
            // the edges are clamped, so the border pixels are repeated.
            if (u < -0.5 || v < -0.5 || u > image.width - 0.5 || v > image.height - 0.5) continue;
            const int u0 = static_cast<int>(std::floor(u));
            const int v0 = static_cast<int>(std::floor(v));
            const double fu = u - u0;
            const double fv = v - v0;
            double premultiplied[4];
            for (int channel = 0; channel < 4; ++channel) {
                premultiplied[channel] = (sample(u0, v0, channel) * (1 - fu) + sample(u0 + 1, v0, channel) * fu) * (1 - fv) +
                                         (sample(u0, v0 + 1, channel) * (1 - fu) + sample(u0 + 1, v0 + 1, channel) * fu) * fv;
            }
            const double alpha = premultiplied[3];
            if (alpha <= 0) continue;
            // The interpolated colour is un-premultiplied and blended with its alpha as coverage.
            // This gives the same result as compositing the premultiplied sample over the pixel.
            blend(column, row, Colour{premultiplied[0] / alpha, premultiplied[1] / alpha, premultiplied[2] / alpha, 1.0},
                  alpha);
        }
    }
}

RgbaImage Canvas::image() const {
    RgbaImage out{width_, height_, std::vector<std::uint8_t>(pixels_.size())};
    for (std::size_t index = 0; index < pixels_.size(); index += 4) {
        const double alpha = pixels_[index + 3];
        for (int channel = 0; channel < 3; ++channel) {
            // Fully transparent pixels come out as zero in every channel.
            const double straight = alpha > 0 ? pixels_[index + channel] / alpha : 0.0;
            out.pixels[index + channel] = static_cast<std::uint8_t>(std::lround(std::clamp(straight, 0.0, 1.0) * 255));
        }
        out.pixels[index + 3] = static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
    }
    return out;
}

// --- PNG ---------------------------------------------------------------------------

std::optional<std::string> png::encode(const RgbaImage& image) {
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    header.width = static_cast<png_uint_32>(image.width);
    header.height = static_cast<png_uint_32>(image.height);
    header.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call passes no buffer, so it only reports the encoded size. A row stride of 0
    // means tightly packed rows, top first.
    if (!png_image_write_to_memory(&header, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) return std::nullopt;
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&header, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
        png_image_free(&header);
        return std::nullopt;
    }
    // The second write may produce fewer bytes than the first call estimated, so the result is
    // trimmed to the size actually written.
    bytes.resize(size);
    return bytes;
}

namespace {

std::optional<RgbaImage> finishRead(png_image& header) {
    // The format must be set before PNG_IMAGE_SIZE is used, because the buffer size depends on it:
    // width × height × 4 bytes for RGBA.
    header.format = PNG_FORMAT_RGBA;
    // Bounded: a mark or a tile is small; refuse what would take more than 64 MiB.
    if (header.width == 0 || header.height == 0 || header.width > 8192 || header.height > 8192) {
        png_image_free(&header);
        return std::nullopt;
    }
    // Decoding fills the pixels row by row, top first, as straight RGBA. A failed decode releases
    // libpng's state before returning nothing.
    RgbaImage image{static_cast<int>(header.width), static_cast<int>(header.height),
                    std::vector<std::uint8_t>(PNG_IMAGE_SIZE(header))};
    if (!png_image_finish_read(&header, nullptr, image.pixels.data(), 0, nullptr)) {
        png_image_free(&header);
        return std::nullopt;
    }
    return image;
}

}  // namespace

std::optional<RgbaImage> png::read(const std::filesystem::path& file) {
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&header, file.c_str())) return std::nullopt;
    return finishRead(header);
}

std::optional<RgbaImage> png::decode(std::string_view bytes) {
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&header, bytes.data(), bytes.size())) return std::nullopt;
    return finishRead(header);
}

}  // namespace vividra::extension::tiles
