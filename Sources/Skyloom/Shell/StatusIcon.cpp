// The status item's picture from the logo or the symbol font.
#include "Skyloom/Shell/StatusIcon.hpp"

#include <QFont>
#include <QPainter>

#include "Skyloom/Views/Design/DesignTokens.hpp"
#include "Skyloom/Views/Design/SymbolTable.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra::statusIcon {

// Both a file that fails to load and a null result give none, so `icon` falls back to the drawn
// symbol.
std::optional<QImage> load(const std::filesystem::path& resources) {
    QImage image;
    if (!image.load(QString::fromStdString((resources / "logo-menu.png").string())) || image.isNull())
        return std::nullopt;
    return image;
}

// The conversion to premultiplied ARGB comes first, so the painter below has an alpha channel to
// keep; IgnoreAspectRatio stretches a non-square logo, e.g. 64 × 32 at 36 becomes 36 × 36.
QImage tinted(const QImage& image, const QColor& colour, int pixels) {
    QImage scaled = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&scaled);
    // Keeps the destination's alpha and takes the colour: the image becomes a mask.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // Under SourceIn each pixel keeps its alpha and takes `colour`, so transparent parts of the
    // logo stay transparent.
    painter.fillRect(scaled.rect(), colour);
    return scaled;
}

QImage sparkles(const QColor& colour, int pixels) {
    fonts::load();
    // Filled transparent first, so an unknown "sparkles" symbol still gives a clear square of the
    // asked size.
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const std::optional<char32_t> glyph = symbolTable::codePoint("sparkles");
    if (!glyph) return image;
    QFont font(QString::fromUtf8(symbolTable::fontFamily.data(), static_cast<qsizetype>(symbolTable::fontFamily.size())));
    // The glyph's pixel size equals the square's side and it is centred in the whole square.
    font.setPixelSize(pixels);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::fromUcs4(&*glyph, 1));
    return image;
}

QColor textColour(const platform::Look& look) {
    // The primary token in the variant that `look` selects, with its double components narrowed to
    // float for fromRgbF.
    const designTokens::Rgba rgba = designTokens::color(designTokens::Token::primary, designTokens::variant(look));
    return QColor::fromRgbF(static_cast<float>(rgba.red), static_cast<float>(rgba.green), static_cast<float>(rgba.blue),
                            static_cast<float>(rgba.alpha));
}

QIcon icon(const std::optional<QImage>& logo, const platform::Look& look) {
    const QColor colour = textColour(look);
    QIcon icon;
    // Two pixmaps, 18 and 36 pixels, each made from the original logo rather than from the smaller
    // one, so QIcon can pick the sharp one on a 2× screen.
    for (const int pixels : {side, 2 * side}) {
        icon.addPixmap(QPixmap::fromImage(logo ? tinted(*logo, colour, pixels) : sparkles(colour, pixels)));
    }
    return icon;
}

}  // namespace vividra::statusIcon
