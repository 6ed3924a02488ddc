// jpeg.cpp: decoding a JPEG held in memory through libjpeg, straight into a QImage.
#include "pictures/jpeg.h"

#include <QtGlobal>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// Beyond these a picture is damaged or hostile; refusing them before allocating keeps a
// forged header from asking for gigabytes.
constexpr JDIMENSION maxSide = 16384;
constexpr unsigned long long maxPixels = 64ull * 1024 * 1024;
// Every scan of a progressive picture walks the whole image, so a small file with thousands
// of scans costs time out of all proportion (libjpeg-turbo's own tools cap scans alike).
constexpr int maxScans = 500;
// libjpeg's own working memory (a progressive picture keeps all its coefficients).
constexpr long maxLibraryMemory = 512L * 1024 * 1024;

// libjpeg-turbo writes the pixels in Format_RGB32's memory order, so no conversion pass is
// needed; the X byte it writes is 0xff, as RGB32 requires.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE rgb32Order = JCS_EXT_BGRX;
#else
constexpr J_COLOR_SPACE rgb32Order = JCS_EXT_XRGB;
#endif

// All state of one decoding. It lives in decodeJpeg's frame, not in the function that calls
// setjmp, so a longjmp leaves none of it indeterminate and skips no destructor.
struct Decoder {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX]{};
    QImage image;
    QSize cover;
    // Only the verdict is wanted: the pixels are not made.
    bool checkOnly = false;
    std::vector<JSAMPLE> row;
};

Decoder& decoderOf(j_common_ptr info)
{
    return *static_cast<Decoder*>(info->client_data);
}

[[noreturn, gnu::format(printf, 2, 3)]] void refuse(Decoder& d, const char* format, ...)
{
    std::va_list values;
    va_start(values, format);
    std::vsnprintf(d.message, sizeof d.message, format, values);
    va_end(values);
    std::longjmp(d.jump, 1);
}

// Keeps the message instead of printing it. errorExit and emitMessage call it directly;
// installing it also covers any other path in libjpeg that would print.
void keepMessage(j_common_ptr info)
{
    info->err->format_message(info, decoderOf(info).message);
}

[[noreturn]] void errorExit(j_common_ptr info)
{
    keepMessage(info);
    std::longjmp(decoderOf(info).jump, 1);
}

// libjpeg reports damaged data (a truncated file, a broken entropy segment) only as a
// warning and fills the rest with grey; for a picture shipped with the game that is a
// broken asset, so every warning that touches the pixels ends the decoding.
void emitMessage(j_common_ptr info, int level)
{
    if (level >= 0 || info->err->msg_code == JWRN_JFIF_MAJOR)
        return;
    errorExit(info);
}

void limitScans(j_common_ptr info)
{
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > maxScans)
        refuse(decoderOf(info), "more than %d scans", maxScans);
}

// Every libjpeg call here may longjmp back to the setjmp: no object with a destructor is
// alive in this frame during one, and no local is read after the jump.
bool run(Decoder& d, std::span<const std::uint8_t> bytes)
{
    if (setjmp(d.jump) != 0)
        return false;

    jpeg_create_decompress(&d.info);
    d.info.mem->max_memory_to_use = maxLibraryMemory;
    d.info.progress = &d.progress;
    jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.info, TRUE);

    switch (d.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        // libjpeg cannot turn these into RGB, and a conversion without the picture's colour
        // profile would give wrong colours.
        refuse(d, "CMYK pictures are not supported");
    default:
        refuse(d, "unsupported colour space with %d components", d.info.num_components);
    }

    d.info.out_color_space = rgb32Order;
    d.info.scale_num = 8;
    d.info.scale_denom = 8;
    if (!d.cover.isEmpty()) {
        // The output side is the input side times n/8, rounded up.
        const auto covers = [&](unsigned n) {
            const auto scaled = [n](JDIMENSION side) { return (static_cast<unsigned long long>(side) * n + 7) / 8; };
            return scaled(d.info.image_width) >= static_cast<unsigned long long>(d.cover.width())
                && scaled(d.info.image_height) >= static_cast<unsigned long long>(d.cover.height());
        };
        unsigned n = 1;
        while (n < 8 && !covers(n))
            ++n;
        d.info.scale_num = n;
    }
    jpeg_calc_output_dimensions(&d.info);
    const JDIMENSION width = d.info.output_width;
    const JDIMENSION height = d.info.output_height;
    if (width > maxSide || height > maxSide
        || static_cast<unsigned long long>(width) * height > maxPixels)
        refuse(d, "a picture of %u x %u pixels is too large", width, height);

    if (!d.checkOnly) {
        d.image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
        if (d.image.isNull())
            refuse(d, "not enough memory for %u x %u pixels", width, height);
    }

    jpeg_start_decompress(&d.info);
    if (d.info.output_components != 4 || d.info.output_width != width
        || d.info.output_height != height)
        refuse(d, "unexpected output layout");

    if (d.checkOnly) {
        // Skipping entropy-decodes every row it passes (no inverse DCT, no colour conversion),
        // so damage anywhere is found as decoding finds it. Not the last row: a skip to the
        // bottom marks the input ended without reading it.
        if (height > 1)
            jpeg_skip_scanlines(&d.info, height - 1);
        d.row.resize(static_cast<std::size_t>(width) * 4);
        while (d.info.output_scanline < height) {
            JSAMPROW row = d.row.data();
            if (jpeg_read_scanlines(&d.info, &row, 1) != 1)
                refuse(d, "no scanline decoded");
        }
        jpeg_finish_decompress(&d.info);
        return true;
    }

    // One row a call, straight into the picture (libjpeg keeps a spare row itself when its
    // upsampler makes two at once).
    uchar* const bits = d.image.bits();
    const auto stride = static_cast<std::size_t>(d.image.bytesPerLine());
    while (d.info.output_scanline < height) {
        JSAMPROW row = bits + d.info.output_scanline * stride;
        // A memory source never suspends, so no progress means something is badly wrong.
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1)
            refuse(d, "no scanline decoded");
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

} // namespace

namespace pictures {

namespace {

bool decode(Decoder& d, std::span<const std::uint8_t> bytes, QString* error, QSize cover)
{
    if (bytes.empty()) {
        if (error)
            *error = QStringLiteral("cannot decode the JPEG picture: no data");
        return false;
    }

    d.info.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = errorExit;
    d.errors.emit_message = emitMessage;
    d.errors.output_message = keepMessage;
    d.progress.progress_monitor = limitScans;
    d.info.client_data = &d;
    d.cover = cover;

    const bool decoded = run(d, bytes);
    jpeg_destroy_decompress(&d.info);
    if (!decoded) {
        if (error)
            *error = QStringLiteral("cannot decode the JPEG picture: ")
                     + QString::fromLatin1(d.message);
        return false;
    }
    if (error)
        error->clear();
    return true;
}

} // namespace

QImage decodeJpeg(std::span<const std::uint8_t> bytes, QString* error, QSize cover)
{
    Decoder d;
    if (!decode(d, bytes, error, cover))
        return {};
    return std::move(d.image);
}

bool checkJpeg(std::span<const std::uint8_t> bytes, QString* error, QSize cover)
{
    Decoder d;
    d.checkOnly = true;
    return decode(d, bytes, error, cover);
}

} // namespace pictures
