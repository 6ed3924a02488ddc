// tst_jpeg.cpp: the JPEG decoder on small fixtures, the shipped picture and damaged or foreign data.
#include "pictures/jpeg.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Returns an empty array when the file cannot be opened, so a missing fixture shows up later, at a
// caller's own check for empty or badly laid out data.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray fixture(const char* name)
{
    return readFile(QStringLiteral(JPEG_FIXTURES "/") + QLatin1String(name));
}

// Gives a view, not a copy, so the array must outlive the span. A temporary passed inside a decode
// call is fine: it lives until the end of that full expression.
std::span<const std::uint8_t> bytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()),
            static_cast<std::size_t>(data.size())};
}

// One decoding attempt. The tests expect an empty error with an image and a non-empty one with a
// null image, and nothing printed in either case.
struct Decoded {
    QImage image;
    QString error;
    QByteArray printed; // what reached the process's stderr meanwhile
};

// libjpeg prints with fprintf(stderr) behind Qt's back, so stderr itself is diverted.
Decoded decodeWatchingStderr(const QByteArray& jpeg)
{
    Decoded result;
    // Text still buffered from before must go to the real stderr, or it would be counted as the
    // decoder's.
    std::fflush(stderr);
    FILE* sink = std::tmpfile();
    if (!sink)
        qFatal("no temporary file for stderr");
    // Keeps a second descriptor for the real stderr. The next line points descriptor 2 at the
    // temporary file, which diverts writers throughout the process, C libraries included.
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(sink), STDERR_FILENO);
    result.image = pictures::decodeJpeg(bytesOf(jpeg), &result.error);
    // Pushes out what is still buffered while descriptor 2 leads to the file. After the restoring
    // dup2 it would land on the real stderr and go unnoticed.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The duplicated descriptor shares its file offset with the sink, so after any diverted output
    // the position stands at the end and reading has to start over.
    std::rewind(sink);
    char buffer[4096];
    // Appends by count, not as a C string, so zero bytes in the output are kept. The loop ends
    // when fread returns 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, sink)) > 0;)
        result.printed.append(buffer, static_cast<qsizetype>(n));
    std::fclose(sink);
    return result;
}

// Plain char may be signed, in which case 0xff would read as -1 and never equal the marker
// constants. The cast gives the values 0 to 255.
uchar byteAt(const QByteArray& data, qsizetype at)
{
    return static_cast<uchar>(data.at(at));
}

// Offset of the first segment with this marker before the entropy data, or -1.
qsizetype findSegment(const QByteArray& jpeg, uchar marker)
{
    // Starts behind the two-byte start marker and needs four readable bytes, marker and length, at
    // each step. Empty or tiny data therefore gives -1 without a read.
    for (qsizetype at = 2; at + 4 <= jpeg.size() && byteAt(jpeg, at) == 0xff;) {
        // Tested before the stop at 0xda, so that a search for the scan header itself succeeds.
        if (byteAt(jpeg, at + 1) == marker)
            return at;
        // Entropy-coded data follows the scan header. It has no length field, so the walk from
        // segment to segment cannot go on.
        if (byteAt(jpeg, at + 1) == 0xda)
            return -1;
        // The big-endian length counts its own two bytes but not the marker's two. A length of
        // 0x0043 is 67, so the next segment starts 69 bytes on.
        at += 2 + (byteAt(jpeg, at + 2) << 8 | byteAt(jpeg, at + 3));
    }
    return -1;
}

// Takes an offset that findSegment found, not its -1. For a scan header the result is the first
// byte of entropy-coded data.
qsizetype segmentEnd(const QByteArray& jpeg, qsizetype segment)
{
    return segment + 2 + (byteAt(jpeg, segment + 2) << 8 | byteAt(jpeg, segment + 3));
}

// End of the entropy-coded data starting at `from`: the next marker other than a stuffed
// zero or a restart.
qsizetype entropyEnd(const QByteArray& jpeg, qsizetype from)
{
    for (qsizetype at = from; at + 1 < jpeg.size(); ++at) {
        const uchar next = byteAt(jpeg, at + 1);
        // In entropy data ff 00 stands for a plain ff byte and ff d0 to ff d7 are restart markers,
        // so both are passed over. The offset returned is that of the ff itself, which leaves the
        // next marker out of the range.
        if (byteAt(jpeg, at) == 0xff && next != 0 && (next < 0xd0 || next > 0xd7))
            return at;
    }
    return jpeg.size();
}

qsizetype frameHeader(const QByteArray& jpeg)
{
    // 0xc0 is the baseline frame header and 0xc2 the progressive one. The result is -1 if neither
    // comes before the first scan.
    const qsizetype baseline = findSegment(jpeg, 0xc0);
    return baseline >= 0 ? baseline : findSegment(jpeg, 0xc2);
}

// The same data with a frame header claiming another size.
QByteArray withSize(QByteArray jpeg, int width, int height)
{
    // The array is taken by value, so the caller's fixture stays unchanged. From the marker on,
    // the header holds marker (2 bytes), length (2), precision (1), then height and width, high
    // byte first. A width of 16385 is 0x4001 and is written as 0x40 at +7 and 0x01 at +8.
    const qsizetype sof = frameHeader(jpeg);
    Q_ASSERT(sof >= 0);
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width);
    return jpeg;
}

// progressive-bands.jpg with its first scan (all DC coefficients at full precision) sent again until
// the picture has `scans` scans. Repeating that scan keeps the progression valid.
QByteArray withScans(int scans)
{
    QByteArray jpeg = fixture("progressive-bands.jpg");
    const qsizetype sos = findSegment(jpeg, 0xda);
    const qsizetype end = entropyEnd(jpeg, segmentEnd(jpeg, sos));
    // Runs from the scan header to the byte before the next marker, so a copy is a complete scan
    // with its own header.
    const QByteArray firstScan = jpeg.mid(sos, end - sos);
    // Counting from 4 takes the fixture to have four scans already: withScans(500) inserts 496
    // copies, and 4 or less changes nothing. Each copy goes in at the same offset, right behind
    // the first scan, which stays valid because nothing before it moves.
    for (int i = 4; i < scans; ++i)
        jpeg.insert(end, firstScan);
    return jpeg;
}

// The colour fixture's source: 16 x 16 blocks, the same table as make-fixtures.sh.
QImage colourSource()
{
    static constexpr QRgb blocks[2][4] = {{0xff0000, 0x00ff00, 0x0000ff, 0xffff00},
                                          {0x00ffff, 0xff00ff, 0xffffff, 0x404040}};
    // 61 x 29 is no multiple of 16, so the last column and row of blocks are cut to 13 pixels. The
    // largest indices are 60 / 16 = 3 and 28 / 16 = 1, still inside the table.
    QImage image(61, 29, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, blocks[y / 16][x / 16]);
    return image;
}

// Eight vertical bars, each 8 pixels wide, from black to white in steps of 255 / 7 rounded: the
// third is 72.86, so 73. The height of 11 leaves the lower row of blocks cut to 3 pixels.
QImage greySource()
{
    static constexpr int steps[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    QImage image(64, 11, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(steps[x / 8], steps[x / 8], steps[x / 8]));
    return image;
}

// Points well inside each flat block, where neither chroma upsampling nor block edges reach.
QList<QPoint> blockCentres(int blockSize, QSize size)
{
    QList<QPoint> points;
    // Two pixels short of the middle, so that cut-off blocks are sampled too. Blocks of 16 in 61 x
    // 29 give x = 6, 22, 38, 54 and y = 6, 22. Blocks of 8 in a height of 11 give y = 2 and 10,
    // where the true middle, 12, would fall outside the picture.
    for (int y = blockSize / 2 - 2; y < size.height(); y += blockSize)
        for (int x = blockSize / 2 - 2; x < size.width(); x += blockSize)
            points.append({x, y});
    return points;
}

// The largest of the three channel differences, with alpha ignored: 0x102030 against 0x122a30
// differs by 2, 10 and 0, which gives 10.
int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The seed fixes the sequence, so a row built from these bytes gets the same data in each run.
QByteArray randomBytes(quint32 seed, qsizetype size)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(random.bounded(256));
    return bytes;
}

// The first field of statm is the size of the whole address space in pages, hence the
// multiplication by the page size. The result is 0 if it cannot be read.
std::size_t addressSpaceInUse()
{
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name then runs once for each row, fetching the columns by name.
class TestJpeg : public QObject {
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void refuses_data();
    void refuses();
    void pixelLimitAdmitsExactly64MPixels();
    void coverPicksSmallestScale_data();
    void coverPicksSmallestScale();
    void coverKeepsTheBoxPixels();
    void coverRefusesDamageAlike();
    void checkAgreesWithDecoding_data();
    void checkAgreesWithDecoding();
    void failedAllocationIsAnError();
};

void TestJpeg::decodes_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage>("expected");
    QTest::addColumn<QList<QPoint>>("points"); // empty: every pixel
    // The largest channelDifference accepted at a compared pixel; 0 asks for identical colours.
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("grey");

    // Qt's own JPEG reader as the reference for busy pictures.
    const auto qtReads = [](const QByteArray& jpeg) {
        // Yields a null image if Qt cannot read the data, which decodes() catches when it compares
        // the expected size.
        return QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB32);
    };
    const QByteArray finished = readFile(QStringLiteral(FINISHED_JPG));
    QTest::newRow("shipped picture") << finished << QSize(892, 663) << qtReads(finished)
                                     << QList<QPoint>() << 2 << false;
    // Only the four corner points of this row are compared, so it does not matter that the rest of
    // the plain picture differs. Unlike the row before, it does not depend on Qt's reader.
    QImage ground(892, 663, QImage::Format_RGB32);
    ground.fill(qRgb(239, 239, 239));
    QTest::newRow("shipped picture, its light grey corners")
        << finished << QSize(892, 663) << ground
        << QList<QPoint>{{3, 3}, {888, 3}, {3, 659}, {888, 659}} << 8 << false;

    const QSize colourSize(61, 29);
    // The tolerance of 4 leaves room for lossy coding, as the expected colours are the source's
    // and not those of another decoder.
    QTest::newRow("colour, 4:2:0") << fixture("colour.jpg") << colourSize << colourSource()
                                   << blockCentres(16, colourSize) << 4 << false;
    QTest::newRow("grey") << fixture("grey.jpg") << QSize(64, 11) << greySource()
                          << blockCentres(8, QSize(64, 11)) << 2 << true;

    const QByteArray texture = fixture("texture.jpg");
    QTest::newRow("texture") << texture << colourSize << qtReads(texture) << QList<QPoint>()
                             << 2 << false;

    // The same coefficients coded differently must give the very same pixels.
    const QImage textureDecoded = pictures::decodeJpeg(bytesOf(texture));
    QTest::newRow("progressive") << fixture("progressive.jpg") << colourSize << textureDecoded
                                 << QList<QPoint>() << 0 << false;
    QTest::newRow("spectral selection only") << fixture("progressive-bands.jpg") << colourSize
                                             << textureDecoded << QList<QPoint>() << 0 << false;
    QTest::newRow("restart marker after every MCU") << fixture("restart.jpg") << colourSize
                                                    << textureDecoded << QList<QPoint>() << 0
                                                    << false;
    // The repeated scan sends the same DC values again, so even 496 extra copies must leave the
    // pixels identical. The row for 501 scans in refuses_data() is the other side of this limit.
    QTest::newRow("500 scans, the most allowed") << withScans(500) << colourSize
                                                 << textureDecoded << QList<QPoint>() << 0
                                                 << false;

    QImage midGrey(16384, 8, QImage::Format_RGB32);
    midGrey.fill(qRgb(128, 128, 128));
    QTest::newRow("16384 wide, the widest allowed") << fixture("wide.jpg") << QSize(16384, 8)
                                                    << midGrey << QList<QPoint>() << 1 << true;
}

void TestJpeg::decodes()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QSize, size);
    QFETCH(QImage, expected);
    QFETCH(QList<QPoint>, points);
    QFETCH(int, tolerance);
    QFETCH(bool, grey);
    QVERIFY2(!jpeg.isEmpty(), "the picture file is missing");
    // Turns any Qt warning during the decode into a failure. It has to be set before the call, and
    // it complements the stderr capture, which catches output that bypasses Qt.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    const Decoded decoded = decodeWatchingStderr(jpeg);
    QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
    QCOMPARE(decoded.printed, QByteArray());
    const QImage& image = decoded.image;
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    // Guards the reference rather than the decoder: reading pixels from a null or smaller expected
    // image would make the comparison below meaningless.
    QCOMPARE(expected.size(), size);

    if (points.isEmpty()) {
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                points.append({x, y});
    }
    for (const QPoint point : std::as_const(points)) {
        const QRgb got = image.pixel(point);
        const QRgb want = expected.pixel(point);
        if (channelDifference(got, want) > tolerance)
            QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                                 .arg(point.x()).arg(point.y())
                                 .arg(got, 8, 16, QLatin1Char('0'))
                                 .arg(want, 8, 16, QLatin1Char('0'))));
    }

    // RGB32 requires the unused byte to be 0xff (QImage::pixel() hides it), and a grey
    // picture must come out with equal channels.
    for (int y = 0; y < size.height(); ++y) {
        // Reads the stored words directly, as the unused byte cannot be seen through pixel().
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            if (qAlpha(row[x]) != 0xff)
                QFAIL(qPrintable(QStringLiteral("unused byte of (%1, %2) is not 0xff").arg(x).arg(y)));
            if (grey && !(qRed(row[x]) == qGreen(row[x]) && qGreen(row[x]) == qBlue(row[x])))
                QFAIL(qPrintable(QStringLiteral("(%1, %2) of a grey picture is not grey").arg(x).arg(y)));
        }
    }
}

void TestJpeg::refuses_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("reason"); // a word the error must contain, if any

    const QByteArray baseline = fixture("texture.jpg");
    const qsizetype dqt = findSegment(baseline, 0xdb);
    const qsizetype sof = frameHeader(baseline);
    const qsizetype scan = segmentEnd(baseline, findSegment(baseline, 0xda));
    const qsizetype scanEnd = entropyEnd(baseline, scan);
    // The cuts below rely on this order: quantisation table, frame header, scan. The 100 bytes of
    // scan data keep the cut at +10 and the one in the middle well apart and inside the scan.
    if (!(dqt > 0 && sof > dqt && scan > sof && scanEnd > scan + 100))
        qFatal("texture.jpg is missing or not laid out as a baseline JPEG");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("start marker only") << baseline.left(2) << QString();
    // Marker, length and table number take 5 bytes and a table has 64 entries, so 20 bytes from
    // the marker is still among the entries.
    QTest::newRow("cut inside a table") << baseline.left(dqt + 20) << QString();
    QTest::newRow("cut after the frame header") << baseline.left(segmentEnd(baseline, sof)) << QString();
    QTest::newRow("cut after the scan header") << baseline.left(scan) << QString();
    QTest::newRow("cut early in the scan") << baseline.left(scan + 10) << QString();
    QTest::newRow("cut in the middle of the scan") << baseline.left((scan + scanEnd) / 2) << QString();
    // Drops just the last two bytes, the end marker, so all the picture data is there and the file
    // must still be refused.
    QTest::newRow("end marker missing") << baseline.left(baseline.size() - 2) << QString();
    QTest::newRow("tables only") << baseline.left(sof) + "\xff\xd9" << QString();
    // Overwrites two bytes in place, so the file keeps its length and the rest of the scan still
    // follows the false end.
    QByteArray endInScan = baseline;
    endInScan[(scan + scanEnd) / 2] = '\xff';
    endInScan[(scan + scanEnd) / 2 + 1] = '\xd9';
    QTest::newRow("end marker inside the scan") << endInScan << QString();
    const QByteArray progressive = fixture("progressive.jpg");
    // The first scan of a progressive picture is complete here, so a decoder could show a coarse
    // image from it; the row demands a refusal instead.
    QTest::newRow("progressive cut after its first scan")
        << progressive.left(entropyEnd(progressive, segmentEnd(progressive, findSegment(progressive, 0xda))))
        << QString();

    QTest::newRow("random bytes") << randomBytes(1, 4096) << QString();
    QTest::newRow("random bytes after a start marker") << "\xff\xd8" + randomBytes(2, 4096)
                                                       << QString();
    QTest::newRow("PNG") << pngBytes() << QString();
    QTest::newRow("text") << QByteArray("this is not a picture\n") << QString();

    QTest::newRow("claims 0 wide") << withSize(baseline, 0, 29) << QString();
    const QString tooLarge = QStringLiteral("too large");
    QTest::newRow("claims 60000 x 60000") << withSize(baseline, 60000, 60000) << tooLarge;
    QTest::newRow("claims 16385 wide") << withSize(fixture("wide.jpg"), 16385, 8) << tooLarge;
    // 61 x 16385 is about a million pixels, so only the limit on a side can refuse it.
    QTest::newRow("claims 16385 high") << withSize(baseline, 61, 16385) << tooLarge;
    // Both sides are below 16384, but 8192 x 8193 is 67,117,056 pixels, 8192 more than the
    // 67,108,864 allowed, so the pixel count alone must refuse it.
    QTest::newRow("claims 8192 x 8193, over 64 M pixels") << withSize(baseline, 8192, 8193) << tooLarge;

    QTest::newRow("CMYK") << fixture("cmyk.jpg") << QStringLiteral("CMYK");
    QByteArray ycck = fixture("cmyk.jpg");
    const qsizetype adobe = ycck.indexOf("Adobe");
    if (adobe < 0)
        qFatal("cmyk.jpg has no Adobe marker");
    // The transform byte follows the name (5 bytes), the version (2) and two flag fields (2 each):
    // 5 + 2 + 2 + 2 = 11.
    ycck[adobe + 11] = 2; // the Adobe marker's colour transform: YCCK
    QTest::newRow("YCCK") << ycck << QStringLiteral("CMYK");

    QTest::newRow("501 scans") << withScans(501) << QStringLiteral("scans");
}

void TestJpeg::refuses()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, reason);
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    const Decoded decoded = decodeWatchingStderr(data);
    QVERIFY(decoded.image.isNull());
    QVERIFY(!decoded.error.isEmpty());
    // Rows without a reason accept any message, as long as there is one.
    if (!reason.isEmpty())
        QVERIFY2(decoded.error.contains(reason), qPrintable(decoded.error));
    QCOMPARE(decoded.printed, QByteArray());
}

// 8192 x 8192 is exactly the limit: the header passes, and only the missing data stops it.
void TestJpeg::pixelLimitAdmitsExactly64MPixels()
{
    const Decoded decoded = decodeWatchingStderr(withSize(fixture("colour.jpg"), 8192, 8192));
    QVERIFY(decoded.image.isNull());
    QVERIFY(!decoded.error.isEmpty());
    // The error must come from the data, not from the size check. With the 8192 x 8193 row of
    // refuses_data() this pins the limit from both sides.
    QVERIFY2(!decoded.error.contains(QStringLiteral("too large")), qPrintable(decoded.error));
    QCOMPARE(decoded.printed, QByteArray());
}

void TestJpeg::coverPicksSmallestScale_data()
{
    QTest::addColumn<QSize>("cover");
    QTest::addColumn<QSize>("size");

    // The shipped picture is 892 x 663; libjpeg's n/8 sizes round up.
    QTest::newRow("the window's box, 4/8") << QSize(369, 265) << QSize(446, 332);
    // 7/8 of 892 x 663 is 780.5 x 580.1, rounded up to 781 x 581. 6/8 gives 669 x 498, too small
    // both ways for 738 x 530.
    QTest::newRow("the box at pixel ratio 2, 7/8") << QSize(738, 530) << QSize(781, 581);
    QTest::newRow("exactly 4/8 covers") << QSize(446, 332) << QSize(446, 332);
    // 4/8 is 446 wide, one short of 447, so the next step is due: 557.5 x 414.4, rounded up to 558
    // x 415.
    QTest::newRow("one wider than 4/8, 5/8") << QSize(447, 332) << QSize(558, 415);
    // The width of 10 would be covered at 1/8, but 5/8 is only 415 high and 6/8 is the first to
    // reach 490, with 498.
    QTest::newRow("height decides, 6/8") << QSize(10, 490) << QSize(669, 498);
    QTest::newRow("one pixel, 1/8") << QSize(1, 1) << QSize(112, 83);
    QTest::newRow("the whole picture") << QSize(892, 663) << QSize(892, 663);
    QTest::newRow("larger than the picture: no upscaling") << QSize(2000, 2000) << QSize(892, 663);
    QTest::newRow("no cover: full scale") << QSize() << QSize(892, 663);
}

void TestJpeg::coverPicksSmallestScale()
{
    QFETCH(QSize, cover);
    QFETCH(QSize, size);
    const QByteArray finished = readFile(QStringLiteral(FINISHED_JPG));
    QString error;
    const QImage image = pictures::decodeJpeg(bytesOf(finished), &error, cover);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), QImage::Format_RGB32);
}

// The finished-shape window shows the picture scaled to 369 x 265: decoding at 4/8 first
// must give what scaling the full picture gives. They part only along sharp edges, where the
// two resamplings fall half a pixel apart (a mean of 1.9 levels); a scale that does not cover
// the box (3/8, then scaled up) already gives 2.8.
void TestJpeg::coverKeepsTheBoxPixels()
{
    const QByteArray finished = readFile(QStringLiteral(FINISHED_JPG));
    const QSize box(369, 265);
    const auto smooth = [box](const QImage& image) {
        return image.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const QImage fromFull = smooth(pictures::decodeJpeg(bytesOf(finished)));
    const QImage fromHalf = smooth(pictures::decodeJpeg(bytesOf(finished), nullptr, box));
    // Scaling a null image gives a null image, so this also stops the test if the decode with a
    // cover was refused.
    QCOMPARE(fromHalf.size(), box);

    long long sum = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            sum += channelDifference(fromFull.pixel(x, y), fromHalf.pixel(x, y));
    // The sum is made a double before dividing, or the mean would lose its fraction and 2.8 would
    // pass as 2. The bound of 2.2 lies between the 1.9 of a covering scale and the 2.8 of one that
    // is too small.
    const double mean = double(sum) / (box.width() * box.height());
    QVERIFY2(mean <= 2.2, qPrintable(QStringLiteral("mean difference %1").arg(mean)));
}

// A reduced scale must not make the decoder more lenient: half of the file is refused with an
// error here as at full size.
void TestJpeg::coverRefusesDamageAlike()
{
    const QByteArray finished = readFile(QStringLiteral(FINISHED_JPG));
    QString error;
    const QImage image = pictures::decodeJpeg(bytesOf(finished.left(finished.size() / 2)), &error, QSize(369, 265));
    QVERIFY(image.isNull());
    QVERIFY(!error.isEmpty());
}

// The check made before the finished-shape window exists must refuse every picture that
// decoding refuses, at every scale the window may decode at, and pass what decodes. Whole
// pictures of each kind, then the shipped one damaged where a check that reads less than all
// of it would miss it.
void TestJpeg::checkAgreesWithDecoding_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<bool>("decodes"); // at full scale, as a guard that the table means something

    const QByteArray finished = readFile(QStringLiteral(FINISHED_JPG));
    QTest::newRow("shipped picture") << finished << true;
    for (const char* name : {"colour.jpg", "grey.jpg", "progressive.jpg", "progressive-bands.jpg", "restart.jpg", "texture.jpg", "wide.jpg"})
        QTest::newRow(name) << fixture(name) << true;
    QTest::newRow("500 scans") << withScans(500) << true;
    QTest::newRow("CMYK") << fixture("cmyk.jpg") << false;
    QTest::newRow("501 scans") << withScans(501) << false;
    QTest::newRow("claims 16385 wide") << withSize(fixture("wide.jpg"), 16385, 8) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("PNG") << pngBytes() << false;

    const qsizetype scan = segmentEnd(finished, findSegment(finished, 0xda));
    const qsizetype scanEnd = entropyEnd(finished, scan);
    // A scan of more than 1000 bytes keeps the sixteen parts distinct and the offsets 40 and 30
    // bytes before its end inside the scan.
    if (!(scan > 0 && scanEnd > scan + 1000))
        qFatal("the shipped picture is not laid out as a baseline JPEG");
    // Cut at each sixteenth of its scan, in its last row of blocks, and just before its end.
    for (int part = 1; part < 16; ++part) {
        // Multiplying before dividing keeps the cuts evenly spread. With a scan of 1600 bytes
        // starting at 600, part 4 cuts at 600 + 400 = 1000.
        const qsizetype at = scan + (scanEnd - scan) * part / 16;
        QTest::addRow("shipped, cut at %d/16 of the scan", part) << finished.left(at) << false;
    }
    QTest::newRow("shipped, cut 40 bytes before the end of the scan") << finished.left(scanEnd - 40) << false;
    QTest::newRow("shipped, end marker missing") << finished.left(finished.size() - 2) << false;
    // An end marker where the last rows' data should be: a decoder that stops early misses it.
    QByteArray endEarly = finished;
    endEarly[scanEnd - 30] = '\xff';
    endEarly[scanEnd - 29] = '\xd9';
    QTest::newRow("shipped, end marker 30 bytes early") << endEarly << false;
    QByteArray markerInScan = finished;
    // ff c4 announces a Huffman table, which has no place in the middle of a scan. The file keeps
    // its length and its end marker, so looking at the end alone would not reveal the damage.
    markerInScan[(scan + scanEnd) / 2] = '\xff';
    markerInScan[(scan + scanEnd) / 2 + 1] = '\xc4';
    QTest::newRow("shipped, a table marker inside the scan") << markerInScan << false;
    const QByteArray progressive = fixture("progressive.jpg");
    QTest::newRow("progressive, cut after its first scan")
        << progressive.left(entropyEnd(progressive, segmentEnd(progressive, findSegment(progressive, 0xda))))
        << false;
}

void TestJpeg::checkAgreesWithDecoding()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(bool, decodes);

    // For the shipped picture these boxes stand for full scale, 4/8, 7/8 and 1/8, as in the table
    // of coverPicksSmallestScale().
    const QSize covers[] = {QSize(), QSize(369, 265), QSize(738, 530), QSize(1, 1)};
    for (const QSize cover : covers) {
        QString decodeError, checkError;
        const bool decoded = !pictures::decodeJpeg(bytesOf(jpeg), &decodeError, cover).isNull();
        const bool passed = pictures::checkJpeg(bytesOf(jpeg), &checkError, cover);
        // Only the empty cover, full scale, is held against the table. At the other scales the
        // check and the decoder just have to agree.
        if (cover.isEmpty())
            QCOMPARE(decoded, decodes);
        const QString at = QStringLiteral("for %1 x %2").arg(cover.width()).arg(cover.height());
        QVERIFY2(passed == decoded, qPrintable(at + QStringLiteral(": the check says %1, decoding %2 (%3)")
                                                        .arg(passed).arg(decoded).arg(decodeError)));
        // The messages must match as well, so a user reads the same reason whichever call finds
        // it. When both pass, both are empty.
        QVERIFY2(checkError == decodeError, qPrintable(at + QStringLiteral(": ") + checkError));
    }
}

// Without room for the pixels the decoder must report it, not write through a null image.
// Runs in a child whose address space is capped well below the 256 MB the picture needs.
void TestJpeg::failedAllocationIsAnError()
{
#if defined(__SANITIZE_ADDRESS__)
    // GCC announces the sanitizer by a macro and Clang by __has_feature. The second test is nested
    // because a preprocessor without __has_feature could not parse the call in a shared condition.
    QSKIP("AddressSanitizer cannot run under an address-space limit");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("AddressSanitizer cannot run under an address-space limit");
#endif
#endif
    // 8192 x 8192 pixels of 4 bytes make the 256 MB, and the size is just within the pixel limit,
    // so the decoder gets as far as allocating.
    const QByteArray jpeg = withSize(fixture("colour.jpg"), 8192, 8192);
    int channel[2];
    QVERIFY(pipe(channel) == 0);
    // The limit holds for a whole process, so it is set in a child that ends afterwards; the tests
    // that follow keep their memory.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        close(channel[0]);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        // Counted from what is already mapped, since the limit covers that too. The 64 MB on top
        // leave room for ordinary work but not for the picture. The hard limit stays as getrlimit
        // returned it.
        limit.rlim_cur = addressSpaceInUse() + 64 * 1024 * 1024;
        // The child reports one letter: 'l' if the limit could not be set, 'y' for a null image
        // with an error about memory, 'n' for any other outcome.
        char verdict = 'l';
        if (setrlimit(RLIMIT_AS, &limit) == 0) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("out of memory")));
            QString error;
            const QImage image = pictures::decodeJpeg(bytesOf(jpeg), &error);
            verdict = image.isNull() && error.contains(QStringLiteral("memory")) ? 'y' : 'n';
        }
        [[maybe_unused]] const auto written = write(channel[1], &verdict, 1);
        // Ends without running exit handlers or flushing stdio buffers copied from the parent,
        // which could repeat test output.
        _exit(0);
    }
    // With the parent's writing end still open, the read below would wait forever if the child
    // died before writing. Closed, it returns 0 and the verdict stays 0.
    close(channel[1]);
    char verdict = 0;
    [[maybe_unused]] const auto got = read(channel[0], &verdict, 1);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has not exited normally, so a write through a null image is
    // reported as a crash before the verdict is looked at.
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the decoder crashed");
    QVERIFY2(verdict != 'l', "could not limit the address space");
    QCOMPARE(verdict, 'y');
}

// Provides a main() with a QCoreApplication, so the tests need no display. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestJpeg)
#include "tst_jpeg.moc"
