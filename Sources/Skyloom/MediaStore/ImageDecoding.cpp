// Image decoding through QImageReader, then libheif.
#include "Skyloom/MediaStore/ImageDecoding.hpp"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <libheif/heif.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "Platform/FileSystem/Files.hpp"
#include "Media/MediaInput.hpp"

namespace vividra::imageDecoding {

namespace {

// Qt's readers allocate no more than the largest picture allowed (as 32-bit pixels).
constexpr int allocationLimitMiB = static_cast<int>((mediaInput::maximumPixels * 4) >> 20) + 1;

// Decodes with whichever Qt image plugin recognises the content. Any failure gives none, so decode
// can still try libheif on the same descriptor.
std::optional<RgbImage> fromQt(int descriptor, bool applyOrientation) {
    // Rewinds first, because the descriptor's offset is shared with any earlier reader. A failed
    // seek gives none rather than decoding from the middle.
    if (::lseek(descriptor, 0, SEEK_SET) != 0) return std::nullopt;
    QFile device;
    // DontCloseHandle leaves the descriptor open when the QFile goes away, so decode's
    // FileDescriptor still owns it and fromHeif can reuse it.
    if (!device.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return std::nullopt;
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(applyOrientation);
    reader.setAllocationLimit(allocationLimitMiB);
    // The size the header declares decides before anything is decoded.
    const QSize declared = reader.size();
    // A header that declares no size gives an invalid QSize and falls through to the read, where
    // only the allocation limit bounds it. A declared size over the bound is refused before any
    // decoding.
    if (declared.isValid() && !mediaInput::withinPixelBound(declared.width(), declared.height())) return std::nullopt;
    const QImage decoded = reader.read();
    if (decoded.isNull()) return std::nullopt;
    // RGB888 uses 3 bytes per pixel, but QImage pads each scanline to a multiple of 4 bytes. Rows
    // are therefore copied one at a time into the packed buffer: a width of 5 copies 15 bytes out
    // of a 16-byte line.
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

// libheif reads through the descriptor already checked.
struct HeifInput {
    int descriptor;
    // The file's size when it was opened; wait_for_file_size answers against it.
    std::int64_t size;
};

// Callbacks through which libheif reads the descriptor directly, each given the HeifInput passed
// to heif_context_read_from_reader.
const heif_reader heifReader{
    .reader_api_version = 1,
    .get_position = [](void* input) -> std::int64_t {
        return ::lseek(static_cast<HeifInput*>(input)->descriptor, 0, SEEK_CUR);
    },
    .read = [](void* data, std::size_t size, void* input) -> int {
        auto* bytes = static_cast<char*>(data);
        // Loops because read may return fewer bytes than asked. EINTR retries; end of file or an
        // error before the request is filled reports -1.
        while (size > 0) {
            const ssize_t count = ::read(static_cast<HeifInput*>(input)->descriptor, bytes, size);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return -1;
            bytes += count;
            size -= static_cast<std::size_t>(count);
        }
        return 0;
    },
    .seek = [](std::int64_t position, void* input) -> int {
        return ::lseek(static_cast<HeifInput*>(input)->descriptor, position, SEEK_SET) < 0 ? -1 : 0;
    },
    .wait_for_file_size = [](std::int64_t target, void* input) -> heif_reader_grow_status {
        // The file is already complete, so nothing is awaited: any target past the recorded size
        // is reported as beyond EOF at once.
        return target > static_cast<HeifInput*>(input)->size ? heif_reader_grow_status_size_beyond_eof
                                                            : heif_reader_grow_status_size_reached;
    },
};

// Decodes the primary image of a HEIF container as interleaved RGB, giving none on any libheif
// error.
std::optional<RgbImage> fromHeif(int descriptor, bool applyOrientation) {
    struct stat status {};
    // Rewinds again, since fromQt's reads moved the shared offset.
    if (::fstat(descriptor, &status) != 0 || ::lseek(descriptor, 0, SEEK_SET) != 0) return std::nullopt;
    HeifInput input{descriptor, static_cast<std::int64_t>(status.st_size)};
    const std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (!context || heif_context_read_from_reader(context.get(), &heifReader, &input, nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return std::nullopt;
    const std::unique_ptr<heif_image_handle, HeifHandleFree> handle(rawHandle);
    // The primary image's declared size is checked before heif_decode_image allocates any pixels.
    if (!mediaInput::withinPixelBound(heif_image_handle_get_width(handle.get()),
                                      heif_image_handle_get_height(handle.get())))
        return std::nullopt;
    const std::unique_ptr<heif_decoding_options, HeifOptionsFree> options(heif_decoding_options_alloc());
    // ignore_transformations 1 keeps the stored geometry; 0 lets libheif apply the file's
    // transformations.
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
    // The plane's stride can exceed width * 3, so each row is copied on its own and the padding is
    // dropped.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.pixels.data() + rowBytes * static_cast<std::size_t>(y),
                    plane + static_cast<std::ptrdiff_t>(stride) * y, rowBytes);
    return image;
}

}  // namespace

// None when the path cannot be opened as a regular file: openRegular's filesystem_error is caught
// here and never passed on.
std::optional<RgbImage> decode(const std::filesystem::path& file, bool applyOrientation) {
    platform::FileDescriptor input;
    try {
        input = platform::files::openRegular(file);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
    // Qt's readers go first; only when they make no image is the same descriptor tried as HEIF.
    if (auto image = fromQt(input.get(), applyOrientation)) return image;
    return fromHeif(input.get(), applyOrientation);
}

}  // namespace vividra::imageDecoding
