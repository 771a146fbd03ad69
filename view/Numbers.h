// Turning geometry held in floats into pixel coordinates: truncation toward
// zero into a 16-bit integer (values beyond its range are held at its ends).
#pragma once

#include <cmath>
#include <cstdint>

inline std::int16_t Trunc16(double v) {
    if (std::isnan(v)) return 0;
    const double t = std::trunc(v);
    if (t > 32767.0) return 32767;
    if (t < -32768.0) return -32768;
    return static_cast<std::int16_t>(t);
}
