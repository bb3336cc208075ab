#include "WallpaperCore/Delivery/MediaIntegrity.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra::MediaIntegrity {

namespace {

[[noreturn]] void throwFileError(const std::string& what, const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

// A regular file open for reading; closes the descriptor on every way out (an error from
// closing is ignored). Opened without blocking, so that a FIFO in the file's place is
// refused at once instead of waiting for a writer.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& file)
        : descriptor_(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (descriptor_ < 0) throwFileError("cannot open the file", file, errno);
        struct stat status {};
        const int error = ::fstat(descriptor_, &status) != 0 ? errno
                          : S_ISDIR(status.st_mode)          ? EISDIR
                          : !S_ISREG(status.st_mode)         ? EINVAL
                                                             : 0;
        if (error != 0) {
            ::close(descriptor_);
            throwFileError("not a regular file", file, error);
        }
        size_ = status.st_size;
    }
    ~ReadOnlyFile() { ::close(descriptor_); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Up to `size` bytes; 0 at the end of the file. Repeats a read that a signal interrupted.
    std::size_t read(unsigned char* buffer, std::size_t size, const std::filesystem::path& file) const {
        while (true) {
            const ssize_t count = ::read(descriptor_, buffer, size);
            if (count >= 0) return static_cast<std::size_t>(count);
            if (errno != EINTR) throwFileError("cannot read the file", file, errno);
        }
    }

    // The size when it was opened.
    std::int64_t size() const { return size_; }

private:
    int descriptor_;
    std::int64_t size_ = 0;
};

// The smallest buffer, so that a file that grows while it is read still goes in reads
// of a fair size.
constexpr std::size_t smallestBuffer = 64 * 1024;

[[noreturn]] void throwDigestFailure() { throw std::runtime_error("SHA-256 digest failed in OpenSSL."); }

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext sha256Context() {
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) throwDigestFailure();
    return context;
}

std::string lowercaseHex(const unsigned char* bytes, unsigned int count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (unsigned int i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

void check(const std::filesystem::path& file, const MediaAsset& asset, const std::stop_token& cancellation) {
    const ReadOnlyFile input(file);
    const DigestContext digest = sha256Context();
    // A buffer the file's size, within [smallestBuffer, readSize], left uninitialised: a
    // poster of 50 KiB needs no 1 MiB buffer zeroed (its pages faulted in) and given back
    // for each check, work that waits for every other thread's memory work.
    const std::size_t size = std::clamp(static_cast<std::size_t>(std::max<std::int64_t>(input.size(), 0)),
                                        smallestBuffer, readSize);
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(size);
    std::int64_t total = 0;
    while (const std::size_t count = input.read(buffer.get(), size, file)) {
        platform::checkCancellation(cancellation);
        if (EVP_DigestUpdate(digest.get(), buffer.get(), count) != 1) throwDigestFailure();
        total += static_cast<std::int64_t>(count);
    }
    if (total != asset.bytes) throw DeliveryError::integrity();

    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest.get(), value, &length) != 1) throwDigestFailure();
    if (lowercaseHex(value, length) != asset.sha256) throw DeliveryError::integrity();
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    const DigestContext digest = sha256Context();
    if (EVP_DigestUpdate(digest.get(), bytes.data(), bytes.size()) != 1) throwDigestFailure();
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest.get(), value, &length) != 1) throwDigestFailure();
    return lowercaseHex(value, length);
}

void verify(const std::filesystem::path& file, const MediaAsset& asset, std::stop_token cancellation) {
    Diagnostics::measure(PerformanceSpan::mediaVerify, asset.filename(), asset.bytes,
                         [&] { check(file, asset, cancellation); });
}

}  // namespace vividra::MediaIntegrity
