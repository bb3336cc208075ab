#pragma once
// The one way a byte count is shown to the user: the platform's file style, in decimal
// units (1 KB = 1,000 bytes), the value, a space and the unit: "Zero KB", "1 byte",
// "999 bytes", "2 KB", "1.5 MB", "1.23 GB", "5 GB".
//
// Rules: 0 is "Zero KB"; 1 to 999 are whole bytes ("1 byte", "N bytes"); from 1,000 on,
// the largest unit (KB, MB, GB, TB, PB, EB) not above the count, with 0 decimals in KB,
// 1 in MB and 2 from GB on, rounded half away from zero on the exact value, trailing
// zeros and a bare decimal point dropped; a value that rounds up to 1,000 of its unit is
// shown in the next unit ("999,999 bytes" is "1 MB"). A negative count is the text of
// its magnitude after "-".

#include <cstdint>
#include <string>

namespace vividra::byteCount {

std::string fileStyle(std::int64_t bytes);

}  // namespace vividra::byteCount
