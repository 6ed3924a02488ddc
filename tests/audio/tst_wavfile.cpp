// tst_wavfile.cpp: the WAV reader's accept-and-refuse table, file by file and on bytes in memory; no playback.
#include "audio/wavfile.h"
#include "brokenwavtable.h"
#include "stderrcapture.h"
#include "testwav.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

// The reader moved to src/audio/ from the platform folder this table was written against.
namespace platform { namespace wav = audio::wav; }

using namespace std::string_literals;
using platform::wav::Sample;
using platform::wav::Sound;

// Lets QTest::addColumn and QFETCH carry a Sample through QVariant; it has to stand at global
// scope, ahead of those uses.
Q_DECLARE_METATYPE(Sample)

namespace {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;

// A 16-bit stereo sequence in which no frame repeats within 90000 frames, so that a frame
// lost, doubled or moved shows.
std::string pattern(std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        // The left channel counts from 1500 to 31499 and starts over every 30000 frames; the right
        // one steps down by 10000 at each restart. Frame 0 is (1500, -1500) and frame 30000 is
        // (1500, -11500), so the pair still differs. The right value fits 16 bits up to frame
        // 119999.
        testwav::put16(out, quint16(qint16(1500 + i % 30000)));
        testwav::put16(out, quint16(qint16(-int(1500 + 10000 * (i / 30000)))));
    }
    return out;
}

double square(std::size_t frame, unsigned channel, double rate)
{
    // The product counts half periods of a 220 Hz wave, and even ones are high. At 44100 Hz frame
    // 100 gives 0.998 and is high, frame 101 gives 1.008 and is low. The second channel is
    // inverted, so swapped channels show.
    const bool high = std::fmod(double(frame) * 2 * 220 / rate, 2.0) < 1.0;
    return (high ? 0.5 : -0.5) * (channel ? -1 : 1);
}

std::string squareWav(const testwav::Format& f, double seconds)
{
    // The cast drops a part frame: 0.25 s at 11025 Hz is 2756.25 and gives 2756, the same as the
    // 11025 / 4 expected in decodes_data.
    const auto frames = std::size_t(seconds * f.rate);
    return testwav::wav(f, testwav::samples(f, frames, [&](std::size_t i, unsigned c) {
        return square(i, c, f.rate);
    }));
}

// A decoded sample in [-1, 1].
double sampleAt(const Sound& sound, std::size_t index)
{
    // The index counts samples over all channels, so a caller passes frame * channels + channel.
    // The values are copied out with memcpy because the byte buffer promises no alignment or type
    // for them.
    const std::uint8_t* at = sound.bytes.data() + index * (sound.sample == Sample::S16 ? 2 : 4);
    switch (sound.sample) {
    case Sample::S16: { qint16 v; std::memcpy(&v, at, 2); return v / 32768.0; }
    case Sample::S32: { qint32 v; std::memcpy(&v, at, 4); return v / 2147483648.0; }
    case Sample::Float: { float v; std::memcpy(&v, at, 4); return v; }
    }
    return 0;
}

} // namespace

class TestWavFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void decodes_data();
    void decodes();
    // Rows whose length the reader may not know exactly: never longer than the file declares.
    void garbageNoLongerThanDeclared();
    void refusesHugeFilesUnread();
    // The decode asks the caller between reads; a yes refuses the file, however far it got.
    void abandons_data();
    void abandons();

private:
    void write(const char* name, const std::string& bytes);
    std::string path(const QString& name) const;

    // Declared before stderr_, so that it is destroyed after it: the capture writes into this
    // folder.
    QTemporaryDir dir_;
    StderrCapture stderr_;
    std::vector<brokenwavs::Row> broken_;
};

void TestWavFile::write(const char* name, const std::string& bytes)
{
    QFile file(dir_.path() + '/' + name);
    // A failure here returns from write() only; the test is marked as failed, but the calling slot
    // goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

std::string TestWavFile::path(const QString& name) const
{
    // Absolute names such as /dev/zero pass unchanged, names with the seed: prefix lead to the
    // fuzzing seeds, and others lie in the temporary folder.
    if (name.startsWith('/'))
        return name.toStdString();
    if (name.startsWith("seed:"))
        return (QStringLiteral(VORLANE_WAV_SEEDS "/") + name.mid(5)).toStdString();
    return (dir_.path() + '/' + name).toStdString();
}

void TestWavFile::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Everything the reader or libsndfile might print lands here and must stay empty.
    QVERIFY(stderr_.start(dir_.path() + "/stderr.txt"));

    using testwav::Format;
    const Format cd {1, 2, 44100, 16};
    write("s16_stereo_44100.wav", testwav::wav(cd, pattern(kRate * 3 / 10)));
    write("u8_mono_11025.wav", squareWav({1, 1, 11025, 8}, 0.25));
    write("s16_mono_22050.wav", squareWav({1, 1, 22050, 16}, 0.2));
    write("s24_stereo_48000.wav", squareWav({1, 2, 48000, 24}, 0.2));
    write("s32_mono_32000.wav", squareWav({1, 1, 32000, 32}, 0.2));
    write("f32_stereo_8000.wav", squareWav({3, 2, 8000, 32}, 0.25));
    testwav::Layout extraChunks;
    extraChunks.beforeFormat = testwav::chunk("LIST", "INFOISFT\x05\0\0\0test\0"s);
    extraChunks.afterData = testwav::chunk("LIST", std::string(301, 'x'));
    write("extra_chunks.wav", testwav::wav(cd, pattern(kRate / 5), extraChunks));

    testwav::Layout claimsMore;
    claimsMore.declaredData = kRate / 2 * kFrameBytes;
    write("truncated_data.wav", testwav::wav(cd, pattern(kRate * 15 / 100), claimsMore));
    claimsMore.declaredData = 0xfffffff0;
    write("claims_4gib.wav", testwav::wav(cd, pattern(kRate / 10), claimsMore));
    write("half_frame.wav", testwav::wav(cd, pattern(kRate / 10) + "\x10\x20\x30"));

    const std::string good = squareWav(cd, 0.1);
    // A block of half a frame, which a reader that takes a block for a frame would read past.
    write("short_block.wav", [&] { std::string w = good; w[32] = 2; w[33] = 0; return w; }());
    // 20 s of silence: long, but within the limit.
    write("long_silence.wav", testwav::wav(cd, std::string(20 * kRate * kFrameBytes, '\0')));

    QCOMPARE(::symlink("s16_stereo_44100.wav", path("link.wav").c_str()), 0);

    // The IMA ADPCM seed with a fact chunk of 5 bytes, padded as RIFF says: a reader that skips
    // the pad byte twice reads the data chunk one byte late.
    QFile seed(QStringLiteral(VORLANE_WAV_SEEDS "/ima-adpcm-mono-22050.wav"));
    QVERIFY(seed.open(QIODevice::ReadOnly));
    std::string ima = seed.readAll().toStdString();
    QCOMPARE(ima.substr(40, 8), "fact\x04\0\0\0"s);
    ima.replace(40, 12, testwav::chunk("fact", ima.substr(48, 4) + '\x01'));
    ima.replace(4, 4, [&] { std::string n; testwav::put32(n, std::uint32_t(ima.size() - 8)); return n; }());
    write("odd_fact.wav", ima);

    // The broken files every audio test shares, laid out as the game would meet them.
    broken_ = brokenwavs::read(VORLANE_BROKEN_WAVS);
    QVERIFY2(!broken_.empty(), "no table in " VORLANE_BROKEN_WAVS);
    for (const brokenwavs::Row& row : broken_)
        if (row.in("reader") || row.in("huge"))
            QVERIFY2(brokenwavs::make(row, VORLANE_BROKEN_WAVS, dir_.path().toStdString()), row.name.c_str());
}

void TestWavFile::cleanupTestCase()
{
    // This also catches what was printed after the last check inside a test.
    const QByteArray printed = stderr_.stop();
    QVERIFY2(printed.isEmpty(), printed.constData());
}

void TestWavFile::decodes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("frames"); // 0: refused; -1: some, their number not checked
    QTest::addColumn<Sample>("sample");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("check"); // 0 none, 1 the pattern exactly, 2 the square wave

    const Sample s16 = Sample::S16, s32 = Sample::S32, f32 = Sample::Float;
    QTest::newRow("16-bit stereo 44.1 kHz") << "s16_stereo_44100.wav" << kRate * 3 / 10 << s16 << 2 << kRate << 1;
    QTest::newRow("8-bit mono 11025 Hz") << "u8_mono_11025.wav" << 11025 / 4 << s16 << 1 << 11025 << 2;
    QTest::newRow("16-bit mono 22050 Hz") << "s16_mono_22050.wav" << 22050 / 5 << s16 << 1 << 22050 << 2;
    QTest::newRow("24-bit stereo 48 kHz") << "s24_stereo_48000.wav" << 48000 / 5 << s32 << 2 << 48000 << 2;
    QTest::newRow("32-bit mono 32 kHz") << "s32_mono_32000.wav" << 32000 / 5 << s32 << 1 << 32000 << 2;
    QTest::newRow("float stereo 8 kHz") << "f32_stereo_8000.wav" << 8000 / 4 << f32 << 2 << 8000 << 2;
    QTest::newRow("chunks around fmt and data") << "extra_chunks.wav" << kRate / 5 << s16 << 2 << kRate << 1;
    QTest::newRow("symlink to a WAV") << "link.wav" << kRate * 3 / 10 << s16 << 2 << kRate << 1;
    QTest::newRow("data cut short") << "truncated_data.wav" << kRate * 15 / 100 << s16 << 2 << kRate << 1;
    QTest::newRow("data claims 4 GiB") << "claims_4gib.wav" << kRate / 10 << s16 << 2 << kRate << 1;
    QTest::newRow("ends in half a frame") << "half_frame.wav" << kRate / 10 << s16 << 2 << kRate << 1;
    QTest::newRow("20 s of silence") << "long_silence.wav" << 20 * kRate << s16 << 2 << kRate << 0;
    // libsndfile sizes a frame from the channels and bits, whatever the block claims.
    QTest::newRow("block smaller than a frame") << "short_block.wav" << kRate / 10 << s16 << 2 << kRate << 2;
    // Encodings and layouts of the fuzzing seeds, frames as their generator writes them.
    QTest::newRow("A-law stereo 8 kHz") << "seed:alaw-stereo-8000.wav" << 200 << s16 << 2 << 8000 << 0;
    QTest::newRow("mu-law mono 8 kHz") << "seed:mulaw-mono-8000.wav" << 400 << s16 << 1 << 8000 << 0;
    QTest::newRow("IMA ADPCM mono") << "seed:ima-adpcm-mono-22050.wav" << 3 * 505 << s16 << 1 << 22050 << 0;
    QTest::newRow("IMA ADPCM stereo") << "seed:ima-adpcm-stereo-44100.wav" << 2 * 505 << s16 << 2 << 44100 << 0;
    QTest::newRow("MS ADPCM stereo") << "seed:ms-adpcm-stereo-11025.wav" << 3 * 244 << s16 << 2 << 11025 << 0;
    QTest::newRow("extensible, 6 channels") << "seed:extensible-6ch-96000.wav" << 40 << s16 << 6 << 96000 << 0;
    QTest::newRow("16-bit at 1000 Hz") << "seed:pcm16-mono-1000.wav" << 100 << s16 << 1 << 1000 << 0;
    QTest::newRow("16-bit at 384 kHz") << "seed:pcm16-stereo-384000.wav" << 400 << s16 << 2 << 384000 << 0;
    QTest::newRow("8-bit stereo at 12345 Hz") << "seed:pcm8-stereo-12345.wav" << 250 << s16 << 2 << 12345 << 0;
    QTest::newRow("odd-sized chunks") << "seed:odd-sized-chunks.wav" << 301 << s16 << 1 << 11025 << 0;
    QTest::newRow("fact chunk of 5 bytes") << "odd_fact.wav" << 3 * 505 << s16 << 1 << 22050 << 0;

    for (const brokenwavs::Row& row : broken_)
        if (row.in("reader"))
            QTest::newRow(row.what.c_str()) << QString::fromStdString(row.name) << int(row.frames) << s16
                                            << int(row.channels) << int(row.rate) << 0;
    QTest::newRow("character device") << "/dev/zero" << 0 << s16 << 0 << 0 << 0;
}

void TestWavFile::garbageNoLongerThanDeclared()
{
    int rows = 0;
    for (const brokenwavs::Row& row : broken_) {
        if (!row.in("reader") || row.frames >= 0)
            continue;
        ++rows;
        const Sound sound = platform::wav::readFile(path(QString::fromStdString(row.name)));
        // heard is in seconds: 0.5 at 44100 Hz allows up to 22050 frames. A refused file has no
        // frames and passes too.
        QVERIFY2(double(sound.frames()) <= row.heard * row.rate, row.what.c_str());
    }
    // Without a matching row the loop would pass having checked nothing.
    QVERIFY2(rows > 0, "no row of unknown length in the table");
}

void TestWavFile::decodes()
{
    QFETCH(QString, file);
    QFETCH(int, frames);
    QFETCH(Sample, sample);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, check);

    const Sound sound = platform::wav::readFile(path(file));
    if (frames >= 0)
        QCOMPARE(int(sound.frames()), frames);
    // A row of unknown length may also come back empty, and then there is no format to compare.
    if (frames != 0 && !sound.empty()) {
        QCOMPARE(sound.sample, sample);
        QCOMPARE(int(sound.channels), channels);
        QCOMPARE(int(sound.rate), rate);
        QCOMPARE(sound.bytes.size(), sound.frames() * sound.frameBytes());
    }
    if (check == 1) {
        // The memcmp below stays within sound.bytes because the checks above have fixed the frame
        // count, the format and the byte size for these rows.
        const std::string expected = pattern(std::size_t(frames));
        QVERIFY(std::memcmp(sound.bytes.data(), expected.data(), expected.size()) == 0);
    } else if (check == 2) {
        // The tolerance of 0.01 leaves room for one step of an 8-bit sample, 1/128 or about
        // 0.0078.
        for (std::size_t i = 0; i < sound.frames(); ++i)
            for (unsigned c = 0; c < sound.channels; ++c)
                QVERIFY2(std::abs(sampleAt(sound, i * sound.channels + c) - square(i, c, rate)) < 0.01,
                         qPrintable(QString("frame %1, channel %2").arg(i).arg(c)));
    }

    // The bytes in memory decode as the file does.
    QFile in(QString::fromStdString(path(file)));
    struct stat info {};
    // stat() comes before open() so that only regular files are opened: readAll() on /dev/zero
    // would not end. stat() follows links, so link.wav is compared as well.
    if (::stat(path(file).c_str(), &info) == 0 && S_ISREG(info.st_mode) && in.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = in.readAll();
        const Sound fromMemory = platform::wav::decode(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
        QCOMPARE(fromMemory.bytes, sound.bytes);
    }
    // Checked for each row so that the failure names the row; cleanupTestCase could only tell that
    // something was printed.
    QVERIFY2(stderr_.text().isEmpty(), stderr_.text().constData());
}

void TestWavFile::refusesHugeFilesUnread()
{
    using testwav::Format;
    const Format cd {1, 2, 44100, 16};
    // Sparse files, the shared ones laid out in initTestCase: only their first bytes are on disk.
    std::vector<std::string> names;
    for (const brokenwavs::Row& row : broken_)
        if (row.in("huge"))
            names.push_back(row.name);
    QVERIFY(names.size() >= 2);
    // One second over the limit, yet well under the byte limit.
    testwav::Layout claims;
    // The limit plus one second, at 176400 bytes a second. The cast makes the product 64 bits
    // wide.
    claims.declaredData = (qint64(platform::wav::kMaxSeconds) + 1) * kRate * kFrameBytes;
    // Below the byte limit, so that a refusal has to come from the length in seconds.
    QVERIFY(claims.declaredData < qint64(platform::wav::kMaxDataBytes));
    write("over_limit.wav", testwav::wav(cd, "", claims));
    // Extends the file by a hole to its declared length, 44 bytes of header plus the data. Left
    // without data it would decode to no frames and look refused whatever the limit.
    QVERIFY(QFile::resize(dir_.path() + "/over_limit.wav", claims.declaredData + 44));
    names.push_back("over_limit.wav");

    // ru_maxrss is the highest memory use of the process so far and does not fall, so the
    // difference is what these reads added above the earlier peak.
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    for (const std::string& name : names)
        QVERIFY2(platform::wav::readFile(path(QString::fromStdString(name))).empty(), name.c_str());
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is in KiB; reading any of those files would have added 50 MB or more.
    QVERIFY2(after.ru_maxrss - before.ru_maxrss < 16 * 1024,
             qPrintable(QString("peak memory grew by %1 KiB").arg(after.ru_maxrss - before.ru_maxrss)));
    QVERIFY2(stderr_.text().isEmpty(), stderr_.text().constData());
}

void TestWavFile::abandons_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("after"); // reads allowed before the decode is abandoned; -1 never
    QTest::addColumn<bool>("plays");

    QTest::newRow("PCM, never abandoned") << "long_silence.wav" << -1 << true;
    QTest::newRow("PCM, at once") << "long_silence.wav" << 0 << false;
    QTest::newRow("PCM, half way") << "long_silence.wav" << 20 << false;
    QTest::newRow("IMA ADPCM, never abandoned") << "seed:ima-adpcm-mono-22050.wav" << -1 << true;
    QTest::newRow("IMA ADPCM, among its blocks") << "seed:ima-adpcm-mono-22050.wav" << 4 << false;
}

void TestWavFile::abandons()
{
    QFETCH(QString, file);
    QFETCH(int, after);
    QFETCH(bool, plays);

    int asked = 0;
    const Sound sound = platform::wav::readFile(path(file), [&] { return after >= 0 && asked++ >= after; });
    QCOMPARE(!sound.empty(), plays);
    if (after > 0) // the reads it was allowed happened, so it was abandoned on the way
        QCOMPARE(asked, after + 1);
}

// Starts a QCoreApplication only, so the test needs no display. The moc include that follows is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWavFile)
#include "tst_wavfile.moc"
