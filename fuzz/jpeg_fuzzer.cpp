// jpeg_fuzzer.cpp: feeds arbitrary bytes to the JPEG decoder and checks what it promises.
#include "platform/jpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char* promise)
{
    std::fprintf(stderr, "decodeJpeg broke its promise: %s\n", promise);
    std::abort();
}

void checkPicture(const QImage& image, const QString& error)
{
    if (image.isNull() == error.isEmpty())
        broken("either a picture or a reason");
    if (image.isNull())
        return;
    if (image.format() != QImage::Format_RGB32)
        broken("32-bit RGB");
    // Reading every pixel also lets AddressSanitizer check the rows libjpeg wrote into.
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) != 0xff)
                broken("the unused byte of RGB32 is 0xff");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QString error;
    const QImage image = platform::decodeJpeg({data, size}, &error);
    checkPicture(image, error);
    if (image.isNull())
        return 0;

    // Decoded again at a reduced DCT scale, for a box a third of the picture's size (the last
    // byte moves it a little), as start-up decodes the finished shape for its window.
    const int nudge = size ? data[size - 1] % 8 : 0;
    const QSize cover(image.width() / 3 + nudge, image.height() / 3 + 1);
    QString scaledError;
    const QImage scaled = platform::decodeJpeg({data, size}, &scaledError, cover);
    checkPicture(scaled, scaledError);
    if (!scaled.isNull()
        && (scaled.width() > image.width() || scaled.height() > image.height()
            || scaled.width() < std::min(cover.width(), image.width())
            || scaled.height() < std::min(cover.height(), image.height())))
        broken("the reduced picture covers the box and is no larger than the picture");
    return 0;
}
