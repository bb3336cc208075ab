// Image decoding through QImageReader, then libheif.
#include "Skyloom/MediaStore/ImageDecoding.hpp"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace vividra::imageDecoding {

namespace {

std::optional<RgbImage> fromQt(const std::filesystem::path& file, bool applyOrientation) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(applyOrientation);
    const QImage decoded = reader.read();
    if (decoded.isNull()) return std::nullopt;
    const QImage rgb = decoded.convertToFormat(QImage::Format_RGB888);
    RgbImage image{rgb.width(), rgb.height(), {}};
    const auto rowBytes = static_cast<std::size_t>(rgb.width()) * 3;
    image.pixels.resize(rowBytes * static_cast<std::size_t>(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(image.pixels.data() + rowBytes * static_cast<std::size_t>(y), rgb.constScanLine(y), rowBytes);
    return image;
}

struct HeifContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageFree {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HeifOptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

std::optional<RgbImage> fromHeif(const std::filesystem::path& file, bool applyOrientation) {
    const std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (!context || heif_context_read_from_file(context.get(), file.c_str(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return std::nullopt;
    const std::unique_ptr<heif_image_handle, HeifHandleFree> handle(rawHandle);
    const std::unique_ptr<heif_decoding_options, HeifOptionsFree> options(heif_decoding_options_alloc());
    if (options) options->ignore_transformations = applyOrientation ? 0 : 1;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options.get())
            .code != heif_error_Ok)
        return std::nullopt;
    const std::unique_ptr<heif_image, HeifImageFree> decoded(rawImage);
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0) return std::nullopt;
    RgbImage image{width, height, {}};
    const auto rowBytes = static_cast<std::size_t>(width) * 3;
    image.pixels.resize(rowBytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(image.pixels.data() + rowBytes * static_cast<std::size_t>(y),
                    plane + static_cast<std::ptrdiff_t>(stride) * y, rowBytes);
    return image;
}

}  // namespace

std::optional<RgbImage> decode(const std::filesystem::path& file, bool applyOrientation) {
    if (auto image = fromQt(file, applyOrientation)) return image;
    return fromHeif(file, applyOrientation);
}

}  // namespace vividra::imageDecoding
