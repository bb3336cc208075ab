// libFuzzer target: the catalogue's trust decision (decoding, signature, rules,
// sequence) and the readers of signature bodies and keys. Any error other than the
// documented refusals escapes and is reported as a crash.

#include <cstddef>
#include <cstdint>

#include "Fuzz/FuzzInput.hpp"
#include "WallpaperCore/Catalog/CatalogTrust.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"

using namespace vividra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Input input = fuzz::split(data, size);
    static const std::optional<Url> origin = Url::parse("https://media.example.com/");
    // Bit 2: a signed catalogue is already held (sequence 5), else none is.
    const std::int64_t held = (input.options & 4) ? 5 : 0;
    try {
        const MediaManifest manifest =
            CatalogTrust::accept(input.document, input.signature, origin, held, fuzz::key().publicKey());
        (void)manifest.toJson();
    } catch (const DecodeError&) {
    } catch (const DeliveryError&) {
    } catch (const CatalogTrust::Failure&) {
    }
    (void)CatalogTrust::signatureFromBody(input.document);
    (void)CatalogTrust::publicKey(input.document);
    return 0;
}
