// contrast.h: how well one colour stands out from another, as the accessibility guidelines
// (WCAG 2) measure it.
#pragma once

#include <QColor>

namespace platform {

// Contrast between text and ground, from 1 (the same luminance) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// The least contrast at which ordinary text counts as readable.
inline constexpr double readableContrast = 4.5;

} // namespace platform
