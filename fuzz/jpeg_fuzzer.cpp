// jpeg_fuzzer.cpp: feeds arbitrary bytes to the JPEG decoder and checks what it promises.
#include "pictures/jpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>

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

// The check before the window exists must refuse what decoding refuses, and for the same reason:
// a picture it passes that then fails to decode would leave the window without its picture.
void checkAgrees(std::span<const std::uint8_t> bytes, const QImage& image, const QString& error, QSize cover)
{
    QString checkError;
    const bool passed = pictures::checkJpeg(bytes, &checkError, cover);
    if (passed && image.isNull())
        broken("checkJpeg passes a picture that decoding refuses");
    if (!passed && !image.isNull())
        broken("checkJpeg refuses a picture that decodes");
    if (checkError != error)
        broken("checkJpeg gives decoding's reason");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QString error;
    const QImage image = pictures::decodeJpeg({data, size}, &error);
    checkPicture(image, error);
    checkAgrees({data, size}, image, error, QSize());

    // Decoded again at a reduced DCT scale, for a box a third of the picture's size (the last
    // byte moves it a little), as the finished shape is decoded for its window. A picture
    // refused at full scale is tried at a scale too: the upsampler and the inverse DCT differ.
    const int nudge = size ? data[size - 1] % 8 : 0;
    const QSize cover = image.isNull() ? QSize(1 + nudge * 16, 1 + nudge * 8)
                                       : QSize(image.width() / 3 + nudge, image.height() / 3 + 1);
    QString scaledError;
    const QImage scaled = pictures::decodeJpeg({data, size}, &scaledError, cover);
    checkPicture(scaled, scaledError);
    checkAgrees({data, size}, scaled, scaledError, cover);
    if (image.isNull())
        return 0;
    if (!scaled.isNull()
        && (scaled.width() > image.width() || scaled.height() > image.height()
            || scaled.width() < std::min(cover.width(), image.width())
            || scaled.height() < std::min(cover.height(), image.height())))
        broken("the reduced picture covers the box and is no larger than the picture");
    return 0;
}
