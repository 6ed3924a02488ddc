// jpeg_game.cpp: the game's decoding of its shipped picture from memory, and its one-time scaling to the picture box:
// at full scale, and as the window's first showing does it, decoded at the smallest DCT scale that covers the box;
// and the check that start-up makes of it.
#include "platform/controls.h"
#include "pictures/jpeg.h"
#include "probe.h"

#include <QApplication>
#include <QFile>

#include <cstring>
#include <string>

namespace {

const QSize boxSize(369, 265);

QImage decode(const QByteArray& bytes, QSize cover = QSize())
{
    return pictures::decodeJpeg(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())),
        nullptr, cover);
}

bool check(const QByteArray& bytes, QSize cover)
{
    return pictures::checkJpeg(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())),
        nullptr, cover);
}

// As the finished-shape window's first showing does: scaled to the box, then drawn.
void setScaled(TImage& box, const QImage& picture)
{
    box.setImage(picture.scaled(boxSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace

// --mode decode / scale: one of each at full scale, counted under callgrind; boxdecode / boxscale
// the same through the DCT scale that the window uses (the first of each is the one the game pays);
// boxcheck the check at start-up;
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
    box.resize(boxSize);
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
    } else if (mode == "boxdecode") {
        bench::startCounting();
        const QImage picture = decode(bytes, boxSize);
        bench::stopCounting();
        bench::report("width", picture.width());
        bench::report("height", picture.height());
    } else if (mode == "boxcheck") {
        bench::startCounting();
        const bool passed = check(bytes, boxSize);
        bench::stopCounting();
        bench::report("passed", passed);
    } else if (mode == "boxscale") {
        const QImage picture = decode(bytes, boxSize);
        bench::startCounting();
        setScaled(box, picture);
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
        std::vector<std::int64_t> boxDecodes;
        std::vector<std::int64_t> boxScales;
        for (int i = 0; i < 31; ++i) {
            const std::int64_t t0 = bench::nowNs();
            const QImage picture = decode(bytes, boxSize);
            const std::int64_t t1 = bench::nowNs();
            setScaled(box, picture);
            boxDecodes.push_back(t1 - t0);
            boxScales.push_back(bench::nowNs() - t1);
        }
        std::vector<std::int64_t> checks;
        for (int i = 0; i < 31; ++i) {
            const std::int64_t t0 = bench::nowNs();
            if (!check(bytes, boxSize))
                return 1;
            checks.push_back(bench::nowNs() - t0);
        }
        bench::report("box_check_median_ns", bench::percentile(checks, 0.5));
        bench::report("decode_median_ns", bench::percentile(decodes, 0.5));
        bench::report("scale_median_ns", bench::percentile(scales, 0.5));
        bench::report("box_decode_median_ns", bench::percentile(boxDecodes, 0.5));
        bench::report("box_scale_median_ns", bench::percentile(boxScales, 0.5));
    }
    return 0;
}
