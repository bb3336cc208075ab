#pragma once
// A small raster canvas for the extension's settings tiles: linear gradients, glyphs of a
// font file (symbols and text, through FreeType), pictures scaled into a rectangle, and
// PNG files in and out (libpng). Coordinates are in pixels with the origin at the bottom-
// left corner and y growing upwards, as the tiles are described.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vividra::extension::tiles {

// Red, green, blue and alpha between 0 and 1.
struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// A picture in straight (not premultiplied) 8-bit RGBA, top row first.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// One face of a font file at a pixel size; nothing when the file cannot be opened.
class Font {
public:
    static std::optional<Font> open(const std::filesystem::path& file, double pixelSize);
    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();

    bool hasGlyph(char32_t codePoint) const;
    // The unhinted advance of the code point, in pixels.
    double advance(char32_t codePoint) const;
    // The distance from the baseline down to the lowest point of the line, in pixels (>= 0).
    double descent() const;
    // The width of `text` (UTF-8) with `spacing` added between characters: the sum of the
    // advances and the spacing of every gap between two characters.
    double measure(std::string_view text, double spacing) const;

    struct State;

private:
    explicit Font(std::unique_ptr<State> state);
    friend class Canvas;
    std::unique_ptr<State> state_;
};

class Canvas {
public:
    // Transparent.
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    // Fills the canvas with a linear gradient of evenly spaced colours whose axis runs
    // through the centre at `angleDegrees` (counter-clockwise from the x axis) and reaches
    // the canvas's farthest corners. Fewer than two colours: nothing is drawn, false.
    bool fillLinearGradient(std::span<const Colour> colours, double angleDegrees);
    // Draws the glyph of `codePoint` with its ink box centred in `rect` (a symbol's font is
    // opened at the rectangle's height). False (nothing drawn) when the font lacks the glyph.
    bool drawSymbol(const Font& font, char32_t codePoint, Rect rect, Colour colour);
    // Draws `text` (UTF-8) with its line's bottom-left corner at (x, y): the baseline lies
    // the font's descent above y; `spacing` is added after every character but the last.
    void drawText(const Font& font, std::string_view text, double x, double y, double spacing, Colour colour);
    // Draws `image` scaled (bilinear) into `rect`.
    void drawImage(const RgbaImage& image, Rect rect);

    // The canvas in straight 8-bit RGBA, top row first.
    RgbaImage image() const;

private:
    // Blends `colour` with `coverage` (0-1) over the pixel at column `x`, row `row` (top row 0).
    void blend(int x, int row, Colour colour, double coverage);
    void drawGlyph(const Font& font, char32_t codePoint, double penX, double baselineY, Colour colour);

    int width_;
    int height_;
    std::vector<double> pixels_;  // premultiplied RGBA, top row first
};

namespace png {
// PNG bytes of an RGBA picture; nothing when libpng fails.
std::optional<std::string> encode(const RgbaImage& image);
// The picture in a PNG file as RGBA; nothing when it cannot be read.
std::optional<RgbaImage> read(const std::filesystem::path& file);
// The picture in PNG bytes as RGBA; nothing when they are not a PNG.
std::optional<RgbaImage> decode(std::string_view bytes);
}  // namespace png

}  // namespace vividra::extension::tiles
