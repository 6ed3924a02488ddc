// jpeg.h: decoding a JPEG held in memory through libjpeg.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <span>

namespace platform {

// Decodes at full scale into a 32-bit RGB image. A damaged or foreign input gives a
// null image and, when asked, the reason; it never ends the process.
QImage decodeJpeg(std::span<const std::uint8_t> bytes, QString* error = nullptr);

} // namespace platform
