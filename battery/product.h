#pragma once

#include <cstdint>

namespace battery_watch {

// a × b, worked out exactly and rounded once to the nearest double (ties to
// even), as a 128-bit product converted to double would be. It needs no
// integer wider than 64 bits, which 32-bit targets lack.
double exactProduct(std::int64_t a, std::int64_t b);

}  // namespace battery_watch
