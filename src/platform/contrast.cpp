// contrast.cpp: relative luminance and contrast of sRGB colours.
#include "platform/contrast.h"

#include <algorithm>
#include <cmath>

namespace platform {

static double linear(int channel)
{
    const double c = channel / 255.0;
    // Channels up to 10 (10 / 255 = 0.039) take the straight segment, higher ones the power curve.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

static double luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    // Alpha is not read: a translucent colour counts as opaque.
    return 0.2126 * linear(rgb.red()) + 0.7152 * linear(rgb.green()) + 0.0722 * linear(rgb.blue());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The order of the arguments does not matter, and black cannot divide by zero: 1.05 / 0.05 =
    // 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace platform
