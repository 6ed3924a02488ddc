// jpeg.h: decoding a JPEG held in memory through libjpeg.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <span>

namespace pictures {

// Decodes into a 32-bit RGB image: at full scale, or, when `cover` is given, at the smallest
// of libjpeg's scales (n/8) whose picture still covers `cover` in both directions (it skips
// most of the inverse DCT and the colour conversion of what scaling down would throw away).
// A damaged or foreign input gives a null image and, when asked, the reason; it never ends
// the process.
QImage decodeJpeg(std::span<const std::uint8_t> bytes, QString* error = nullptr, QSize cover = QSize());

// Refuses what decodeJpeg(bytes, error, cover) refuses, with the same reason, but makes no
// pixels: the whole entropy-coded data is read, only one row is converted. The one
// difference: a picture too large for memory passes here and fails there.
bool checkJpeg(std::span<const std::uint8_t> bytes, QString* error = nullptr, QSize cover = QSize());

} // namespace pictures
