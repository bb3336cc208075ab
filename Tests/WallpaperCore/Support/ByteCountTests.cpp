// The byte texts shown to the user: the file style's units, decimals and rounding.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "WallpaperCore/Support/ByteCount.hpp"

using vividra::byteCount::fileStyle;

// Each row pairs a signed byte count with the exact text fileStyle must give. Units step by 1,000
// and round half up, with a carry into the next unit: 999,500 bytes is 999.5 KB, rounds to 1,000
// KB and so reads 1 MB. The rows show MB with at most one decimal and GB and up with two, trailing
// zeros dropped, so 1,004,999,999 gives 1 GB. Zero has its own wording.
TEST(ByteCountTest, FileStyleTexts) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1'000, "1 KB"},
        {1'499, "1 KB"},
        {1'500, "2 KB"},  // half a step rounds up
        {2'500, "3 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},  // rounds up to 1,000 KB: the next unit
        {1'000'000, "1 MB"},
        {1'234'567, "1.2 MB"},
        {1'250'000, "1.3 MB"},
        {1'500'000, "1.5 MB"},
        {10'000'000, "10 MB"},
        {999'949'999, "999.9 MB"},
        {999'950'000, "1 GB"},
        {1'000'000'000, "1 GB"},
        {1'234'567'890, "1.23 GB"},
        {1'005'000'000, "1.01 GB"},
        {1'004'999'999, "1 GB"},
        {2'000'000'000, "2 GB"},
        {5'000'000'000, "5 GB"},
        {12'300'000'000, "12.3 GB"},
        {999'995'000'000, "1 TB"},
        {1'500'000'000'000'000, "1.5 PB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {-2'000'000'000, "-2 GB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    // Streaming the count into the failure message names the failing row, since the loop has no
    // per-row trace.
    for (const auto& c : cases) EXPECT_EQ(fileStyle(c.bytes), c.text) << c.bytes;
}
