// jpeg_game.cpp: the game's decoding of its shipped picture from memory, and its one-time scaling to the picture box.
#include "platform/controls.h"
#include "platform/jpeg.h"
#include "probe.h"

#include <QApplication>
#include <QFile>

#include <cstring>
#include <string>

namespace {

QImage decode(const QByteArray& bytes)
{
    return platform::decodeJpeg(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
}

} // namespace

// --mode decode / scale: one of each, counted under callgrind (the first is the one the game pays);
// --mode time: wall times, medians of many.
int main(int argc, char** argv)
{
    std::string mode = "time";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--mode") == 0)
            mode = argv[i + 1];

    static int qtArgc = 1;
    static char name[] = "jpeg";
    static char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    Q_INIT_RESOURCE(assets);

    QFile file(QStringLiteral(":/finished.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    // The box of the finished shape's window.
    TImage box;
    box.resize(369, 265);
    box.setStretch(true);

    if (mode == "decode") {
        bench::startCounting();
        const QImage picture = decode(bytes);
        bench::stopCounting();
        bench::report("width", picture.width());
        bench::report("height", picture.height());
    } else if (mode == "scale") {
        const QImage picture = decode(bytes);
        bench::startCounting();
        box.setImage(picture);
        bench::stopCounting();
        bench::report("scaled_width", box.pixmap().width());
    } else {
        std::vector<std::int64_t> decodes;
        std::vector<std::int64_t> scales;
        for (int i = 0; i < 31; ++i) {
            const std::int64_t t0 = bench::nowNs();
            const QImage picture = decode(bytes);
            const std::int64_t t1 = bench::nowNs();
            box.setImage(picture);
            decodes.push_back(t1 - t0);
            scales.push_back(bench::nowNs() - t1);
        }
        bench::report("decode_median_ns", bench::percentile(decodes, 0.5));
        bench::report("scale_median_ns", bench::percentile(scales, 0.5));
    }
    return 0;
}
