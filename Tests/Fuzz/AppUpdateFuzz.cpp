// libFuzzer target: the update feed's acceptance (signature, decoding, rules), the
// decision and the version comparison. Any error other than the documented refusals
// escapes and is reported as a crash.

#include <array>
#include <cstddef>
#include <cstdint>

#include "Fuzz/FuzzInput.hpp"
#include "WallpaperCore/Catalog/AppUpdate.hpp"

using namespace vividra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Input input = fuzz::split(data, size);
    static constexpr std::array<std::int64_t, 3> system{14, 2, 1};
    try {
        const AppUpdateFeed feed = AppUpdate::accept(input.document, input.signature, fuzz::key().publicKey());
        (void)AppUpdate::decide(feed, 42, system);
        (void)feed.toJson();
    } catch (const DecodeError&) {
    } catch (const AppUpdate::Failure&) {
    }
    (void)AppUpdate::meets(input.document, system);
    return 0;
}
