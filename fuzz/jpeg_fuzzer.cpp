// jpeg_fuzzer.cpp: feeds arbitrary bytes to the JPEG decoder and checks what it promises.
#include "platform/jpeg.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char* promise)
{
    std::fprintf(stderr, "decodeJpeg broke its promise: %s\n", promise);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QString error;
    const QImage image = platform::decodeJpeg({data, size}, &error);
    if (image.isNull() == error.isEmpty())
        broken("either a picture or a reason");
    if (image.isNull())
        return 0;
    if (image.format() != QImage::Format_RGB32)
        broken("32-bit RGB");
    // Reading every pixel also lets AddressSanitizer check the rows libjpeg wrote into.
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) != 0xff)
                broken("the unused byte of RGB32 is 0xff");
    }
    return 0;
}
