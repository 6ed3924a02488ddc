// tst_sdlaudio.cpp: the SDL2 player against SDL's disk driver, which writes everything the device plays to a file.
#include "platform/sdlaudio.h"
#include "platform/sound.h"
#include "testwav.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The player asks SDL for 16-bit stereo at 44.1 kHz, and the disk driver takes it as asked.
constexpr int kRate = 44100;
// Two channels of two bytes each. It must equal sizeof(Frame), because framesFrom() copies raw
// file bytes straight into a vector of Frame.
constexpr int kFrameBytes = 4;
// Lies below 1500, the smallest magnitude pattern() gives either channel, so a pattern frame is
// always audible, while small residue left by resampling around a sound is not counted.
constexpr int kAudible = 1000;
// What may sit in SDL's buffer and in the driver's stdio buffer before a sound starts.
constexpr qint64 kSlackBytes = 16384;
// 0.3 s of output: 44100 * 3 / 10 = 13230 frames, or 52920 bytes. The tests wait this much longer
// than a sound needs, so that anything played after its end is in the file too.
constexpr qint64 kTailBytes = kRate * 3 / 10 * kFrameBytes;

// Mirrors one frame of the raw output: left sample first, then right, no padding. Adding a member
// or changing the order would break the memcpy in framesFrom().
struct Frame {
    qint16 left = 0;
    qint16 right = 0;
    bool operator==(const Frame&) const = default;
    bool audible() const { return std::abs(left) > kAudible || std::abs(right) > kAudible; }
    // Stricter than the opposite of audible(): a sample of 5 is neither audible nor silent.
    // newCallRestarts() uses it to demand exact zeros after the last sound.
    bool silent() const { return left == 0 && right == 0; }
};
using Frames = std::vector<Frame>;

// A 16-bit stereo sequence in which no frame repeats within 90000 frames, so where
// one sound stops and the next begins can be told to the frame.
Frames pattern(std::size_t count, int sign)
{
    // The left channel is a ramp from 1500 to 31499 that restarts every 30000 frames, and the
    // right one steps down at each restart: frame 1 is (1501, -1500), frame 30001 is (1501,
    // -11500). The sign flips only the left channel, so a frame of one sign never equals a frame
    // of the other. The right value would leave the 16-bit range from frame 120000 on; the longest
    // pattern here has 66150 frames.
    Frames out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = {qint16(sign * int(1500 + i % 30000)), qint16(-int(1500 + 10000 * (i / 30000)))};
    return out;
}

std::string asData(const Frames& frames)
{
    std::string out;
    for (const Frame& f : frames) {
        testwav::put16(out, quint16(f.left));
        testwav::put16(out, quint16(f.right));
    }
    return out;
}

double square(std::size_t frame, unsigned channel, double rate)
{
    // A 220 Hz square wave, with 440 half periods a second. At 11025 Hz one half lasts about 25
    // frames: frame 25 gives 0.998 and is high, frame 26 gives 1.038 and is low. The second
    // channel is inverted, and no frame is near zero, so the sound has no quiet gaps.
    const bool high = std::fmod(double(frame) * 2 * 220 / rate, 2.0) < 1.0;
    return (high ? 0.5 : -0.5) * (channel ? -1 : 1);
}

std::string squareWav(const testwav::Format& f, double seconds)
{
    // Rounds down: 0.25 s at 11025 Hz is 2756 frames, not 2756.25. The tolerance in playsOnce()
    // absorbs the difference.
    const auto frames = std::size_t(seconds * f.rate);
    return testwav::wav(f, testwav::samples(f, frames, [&](std::size_t i, unsigned c) {
        return square(i, c, f.rate);
    }));
}

// Both ends are inclusive, hence the + 1 in length(). A first of -1 means nothing audible was
// found, and the length is then 0.
struct Span {
    qint64 first = -1;
    qint64 last = -1;
    qint64 length() const { return first < 0 ? 0 : last - first + 1; }
};

Span audibleSpan(const Frames& frames)
{
    // Only the outermost audible frames matter, so silence between them counts towards the length.
    // A gap inside a sound shows up only where the tests also compare frame by frame.
    Span span;
    for (qint64 i = 0; i < qint64(frames.size()); ++i) {
        if (frames[i].audible()) {
            if (span.first < 0)
                span.first = i;
            span.last = i;
        }
    }
    return span;
}

// Reads the driver's output file while it is still growing. Positions are byte offsets from the
// file's start: a test notes the size before a call, waits for the size to pass a target, then
// reads from the noted offset.
class DiskOutput {
public:
    void setPath(const QString& path) { path_ = path; }
    qint64 size() const
    {
        // A file that does not exist yet counts as empty, so waitFor() can begin before the device
        // has been opened.
        struct stat info {};
        return ::stat(qPrintable(path_), &info) == 0 ? qint64(info.st_size) : 0;
    }
    // Rounds down to a whole frame, 4099 to 4096 for example. Reading from an offset inside a
    // frame would pair the wrong samples or split them.
    qint64 frameAlignedSize() const { return size() / kFrameBytes * kFrameBytes; }
    // The device writes in real time; the deadline only keeps a stalled run from hanging.
    bool waitFor(qint64 bytes) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (size() < bytes) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QThread::msleep(10);
        }
        return true;
    }
    Frames framesFrom(qint64 offset) const
    {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
            return {};
        const QByteArray bytes = file.readAll();
        // The division drops an incomplete frame at the end, which a read during a write can meet,
        // and keeps the copy within both buffers.
        Frames out(std::size_t(bytes.size() / kFrameBytes));
        std::memcpy(out.data(), bytes.constData(), out.size() * kFrameBytes);
        return out;
    }
private:
    QString path_;
};

constexpr std::size_t kLongFrames = kRate * 3 / 2; // long enough never to end before it is cut
// A quarter of a second, 11025 frames: shorter than the first sound, so leftovers of that one
// would be heard after it.
constexpr std::size_t kShortFrames = kRate / 4;

} // namespace

// QtTest runs the slots in the order declared here, and they share one player, one growing output
// file and one stderr capture. countsTheDiskDevice() has to come first, since it watches the
// signal handlers while SDL starts for the first time. The tests that shut the player down and
// change the driver come last and put the disk driver back.
class TestSdlAudio : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void countsTheDiskDevice();
    void refusesHugeFilesUnread();
    void playsOnce_data();
    void playsOnce();
    void newCallRestarts_data();
    void newCallRestarts();
    void noAudioDriverMeansNoDevice();
    void playsOnceTheDeviceIsUsable_data();
    void playsOnceTheDeviceIsUsable();

private:
    void write(const char* name, const std::string& bytes);
    std::string path(const QString& name) const;
    QByteArray stderrText() const;

    QTemporaryDir dir_;
    DiskOutput disk_;
    QString stderrPath_;
    // Stays at -1 until initTestCase() has saved the real stderr, so cleanupTestCase() does not
    // restore something that was never saved.
    int savedStderr_ = -1;
};

void TestSdlAudio::write(const char* name, const std::string& bytes)
{
    // The checks return only from this helper, not from the caller; QtTest still records the
    // failure against the running test.
    QFile file(dir_.path() + '/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

std::string TestSdlAudio::path(const QString& name) const
{
    // An absolute name is passed through unchanged, which is how the "/dev/zero" row gets past the
    // temporary folder.
    return (name.startsWith('/') ? name : dir_.path() + '/' + name).toStdString();
}

QByteArray TestSdlAudio::stderrText() const
{
    ::fsync(2);
    // Reads the capture from its beginning, so one printed line fails each later check as well. If
    // the file cannot be read, the text returned is not empty, and the checks for emptiness fail
    // instead of passing unnoticed.
    QFile file(stderrPath_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(capture lost)");
}

void TestSdlAudio::initTestCase()
{
    QVERIFY(dir_.isValid());
    disk_.setPath(dir_.path() + "/played.raw");
    // Set before the first call into the player, because SDL looks these up when it starts its
    // audio and opens the device.
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(dir_.path() + "/played.raw"));

    // Everything SDL or the player might print lands here and must stay empty.
    stderrPath_ = dir_.path() + "/stderr.txt";
    const int capture = ::open(qPrintable(stderrPath_), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(capture >= 0);
    // Keeps a copy of the real stderr, so that cleanupTestCase() can put it back after descriptor
    // 2 has been pointed at the capture.
    savedStderr_ = ::dup(2);
    ::dup2(capture, 2);
    ::close(capture);

    using testwav::Format;
    // The same rate, channels and sample size as the output, so nothing is converted and the
    // frames can be compared exactly.
    const Format cd {1, 2, 44100, 16};
    write("s16_stereo_44100.wav", testwav::wav(cd, asData(pattern(kRate * 3 / 10, 1))));
    write("u8_mono_11025.wav", squareWav({1, 1, 11025, 8}, 0.25));
    write("s16_mono_22050.wav", squareWav({1, 1, 22050, 16}, 0.2));
    write("s24_stereo_48000.wav", squareWav({1, 2, 48000, 24}, 0.2));
    write("s32_mono_32000.wav", squareWav({1, 1, 32000, 32}, 0.2));
    write("f32_stereo_8000.wav", squareWav({3, 2, 8000, 32}, 0.25));
    testwav::Layout extraChunks;
    // The s suffix keeps the zero bytes inside the literal; as a plain C string it would end at
    // the first of them.
    extraChunks.beforeFormat = testwav::chunk("LIST", "INFOISFT\x05\0\0\0test\0"s);
    extraChunks.afterData = testwav::chunk("LIST", std::string(301, 'x'));
    write("extra_chunks.wav", testwav::wav(cd, asData(pattern(kRate / 5, 1)), extraChunks));

    testwav::Layout claimsMore;
    // The header promises 88200 bytes while only 6615 frames, 26460 bytes, follow. The player is
    // expected to play what is there.
    claimsMore.declaredData = kRate / 2 * kFrameBytes;
    write("truncated_data.wav", testwav::wav(cd, asData(pattern(kRate * 15 / 100, 1)), claimsMore));
    claimsMore.declaredData = 0xfffffff0;
    write("claims_4gib.wav", testwav::wav(cd, asData(pattern(kRate / 10, 1)), claimsMore));
    // Three bytes more than 4410 whole frames, one too few for another; they must be dropped
    // without a sound.
    write("half_frame.wav", testwav::wav(cd, asData(pattern(kRate / 10, 1)) + "\x10\x20\x30"));

    write("empty.wav", "");
    write("no_samples.wav", testwav::wav(cd, ""));
    const std::string good = squareWav(cd, 0.1);
    // Thirty bytes end inside the format chunk, which runs to byte 36. The next file keeps those
    // 36 bytes and stops just where the data chunk would begin.
    write("truncated_header.wav", good.substr(0, 30));
    write("no_data_chunk.wav", good.substr(0, 36));
    std::string garbage(4096, '\0');
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. Unsigned
    // overflow wraps by definition, and the top byte of the state is used.
    quint32 seed = 12345;
    for (char& c : garbage)
        c = char((seed = seed * 1664525u + 1013904223u) >> 24);
    write("garbage.wav", garbage);
    write("riff_garbage.wav", "RIFF\xf0\xff\0\0WAVE"s + garbage);
    write("mpeg.wav", squareWav({0x55, 2, 44100, 16}, 0.1));
    write("no_channels.wav", squareWav({1, 0, 44100, 16}, 0.1));
    // Bytes 24 to 27 of the header hold the sample rate.
    write("zero_rate.wav", [&] { std::string w = good; w[24] = w[25] = w[26] = w[27] = 0; return w; }());
    write("text.wav", "This is not a sound.\n");
    // A block of half a frame: SDL would take it for a frame and read past the samples.
    write("short_block.wav", [&] { std::string w = good; w[32] = 2; w[33] = 0; return w; }());
    // 20 s of silence: long, but within the limit.
    write("long_silence.wav", testwav::wav(cd, std::string(20 * kRate * kFrameBytes, '\0')));

    QVERIFY(QDir(dir_.path()).mkdir("folder.wav"));
    // Opening a fifo for reading normally blocks until a writer comes, and none does here, so a
    // player that simply opened it would hang the test.
    QCOMPARE(::mkfifo(path("fifo.wav").c_str(), 0600), 0);
    QCOMPARE(::symlink("s16_stereo_44100.wav", path("link.wav").c_str()), 0);
    // Two links that point at each other, so resolving either name fails.
    QCOMPARE(::symlink("loop2.wav", path("loop1.wav").c_str()), 0);
    QCOMPARE(::symlink("loop1.wav", path("loop2.wav").c_str()), 0);

    write("first.wav", testwav::wav(cd, asData(pattern(kLongFrames, 1))));
    // The opposite sign makes the left channel negative, so where the first sound ends and this
    // one begins can be told to the frame.
    write("second.wav", testwav::wav(cd, asData(pattern(kShortFrames, -1))));
}

void TestSdlAudio::cleanupTestCase()
{
    // Shut down first, so that whatever is printed while the player stops is in the capture too.
    // The check comes last, after stderr is restored, because a failed one returns at once.
    platform::shutdownAudio();
    const QByteArray printed = stderrText();
    if (savedStderr_ >= 0) {
        ::dup2(savedStderr_, 2);
        ::close(savedStderr_);
    }
    QVERIFY2(printed.isEmpty(), printed.constData());
}

void TestSdlAudio::countsTheDiskDevice()
{
    // SDL takes SIGINT and SIGTERM when they are left at their defaults, unless told
    // not to; the game must still stop when asked. QtTest has its own handler there,
    // so the defaults are put back while SDL starts.
    struct sigaction original {};
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    QCOMPARE(::sigaction(SIGTERM, &defaults, &original), 0);
    const qint64 start = disk_.frameAlignedSize();
    // This count is what starts SDL, with SIGTERM at its default; the call after it plays the
    // sound.
    const unsigned count = waveOutGetNumDevs();
    const int played = sndPlaySoundA(path("s16_stereo_44100.wav").c_str(), SND_ASYNC);
    struct sigaction after {};
    ::sigaction(SIGTERM, &original, &after);
    // Checked only now that QtTest's handler is back, since a failed check returns at once and
    // would leave SIGTERM at its default.
    QCOMPARE(count, 1u);
    QCOMPARE(played, 1);
    QVERIFY(after.sa_handler == SIG_DFL);
    QVERIFY(disk_.waitFor(start + kRate * 3 / 10 * kFrameBytes + kSlackBytes + kTailBytes));
    QVERIFY2(stderrText().isEmpty(), stderrText().constData());
}

void TestSdlAudio::refusesHugeFilesUnread()
{
    using testwav::Format;
    const Format cd {1, 2, 44100, 16};
    const qint64 huge = 200ll << 20;
    // Sparse files: only the first bytes are ever written to disk.
    std::string garbage(1 << 20, '\0');
    quint32 seed = 99;
    for (char& c : garbage)
        c = char((seed = seed * 1664525u + 1013904223u) >> 24);
    write("huge_garbage.wav", garbage);
    testwav::Layout claims;
    // The header takes 44 bytes, so the claim matches the file once it has been resized: neither a
    // cut nor an overlong data chunk gives a reason to refuse it.
    claims.declaredData = huge - 44;
    write("huge_header.wav", testwav::wav(cd, "", claims));
    // One second over the limit, yet well under the byte limit.
    claims.declaredData = (qint64(platform::sdlaudio::kMaxSeconds) + 1) * kRate * kFrameBytes;
    // Makes sure that the limit in seconds, not the one in bytes, is what this file runs into.
    QVERIFY(claims.declaredData < qint64(platform::sdlaudio::kMaxDataBytes));
    write("over_limit.wav", testwav::wav(cd, "", claims));
    QVERIFY(QFile::resize(dir_.path() + "/huge_garbage.wav", huge));
    QVERIFY(QFile::resize(dir_.path() + "/huge_header.wav", huge));
    QVERIFY(QFile::resize(dir_.path() + "/over_limit.wav", claims.declaredData + 44));

    // Taken after the files are written, so the test's own buffers already count in the peak, and
    // the difference is what the three calls add to it.
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    for (const char* name : {"huge_garbage.wav", "huge_header.wav", "over_limit.wav"})
        QVERIFY2(sndPlaySoundA(path(name).c_str(), SND_ASYNC) == 0, name);
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is in KiB; reading any of those files would have added 50 MB or more.
    QVERIFY2(after.ru_maxrss - before.ru_maxrss < 16 * 1024,
             qPrintable(QString("peak memory grew by %1 KiB").arg(after.ru_maxrss - before.ru_maxrss)));
    QVERIFY2(stderrText().isEmpty(), stderrText().constData());
}

void TestSdlAudio::playsOnce_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("result");
    // Counted at the output rate, whatever the file's own: 0.2 s at 48 kHz is 9600 frames in the
    // file but 8820 here.
    QTest::addColumn<int>("frames");   // audible frames expected at 44.1 kHz
    QTest::addColumn<bool>("exact");   // sample for sample the file's own pattern

    QTest::newRow("16-bit stereo 44.1 kHz") << "s16_stereo_44100.wav" << 1 << kRate * 3 / 10 << true;
    QTest::newRow("8-bit mono 11025 Hz") << "u8_mono_11025.wav" << 1 << kRate / 4 << false;
    QTest::newRow("16-bit mono 22050 Hz") << "s16_mono_22050.wav" << 1 << kRate / 5 << false;
    QTest::newRow("24-bit stereo 48 kHz") << "s24_stereo_48000.wav" << 1 << kRate / 5 << false;
    QTest::newRow("32-bit mono 32 kHz") << "s32_mono_32000.wav" << 1 << kRate / 5 << false;
    QTest::newRow("float stereo 8 kHz") << "f32_stereo_8000.wav" << 1 << kRate / 4 << false;
    QTest::newRow("chunks around fmt and data") << "extra_chunks.wav" << 1 << kRate / 5 << true;
    QTest::newRow("symlink to a WAV") << "link.wav" << 1 << kRate * 3 / 10 << true;
    QTest::newRow("data cut short") << "truncated_data.wav" << 1 << kRate * 15 / 100 << true;
    QTest::newRow("data claims 4 GiB") << "claims_4gib.wav" << 1 << kRate / 10 << true;
    QTest::newRow("ends in half a frame") << "half_frame.wav" << 1 << kRate / 10 << true;
    // Accepted, yet with no audible frame expected. The test waits only for slack and tail, about
    // 0.4 s, and does not sit through the 20 s.
    QTest::newRow("20 s of silence") << "long_silence.wav" << 1 << 0 << false;
    QTest::newRow("empty file") << "empty.wav" << 0 << 0 << false;
    QTest::newRow("no samples") << "no_samples.wav" << 0 << 0 << false;
    QTest::newRow("header cut short") << "truncated_header.wav" << 0 << 0 << false;
    QTest::newRow("no data chunk") << "no_data_chunk.wav" << 0 << 0 << false;
    QTest::newRow("garbage bytes") << "garbage.wav" << 0 << 0 << false;
    QTest::newRow("garbage after a RIFF header") << "riff_garbage.wav" << 0 << 0 << false;
    QTest::newRow("MPEG encoding") << "mpeg.wav" << 0 << 0 << false;
    QTest::newRow("no channels") << "no_channels.wav" << 0 << 0 << false;
    QTest::newRow("zero sample rate") << "zero_rate.wav" << 0 << 0 << false;
    QTest::newRow("text file") << "text.wav" << 0 << 0 << false;
    QTest::newRow("block smaller than a frame") << "short_block.wav" << 0 << 0 << false;
    QTest::newRow("folder") << "folder.wav" << 0 << 0 << false;
    QTest::newRow("fifo without writer") << "fifo.wav" << 0 << 0 << false;
    QTest::newRow("missing file") << "missing.wav" << 0 << 0 << false;
    QTest::newRow("symlink loop") << "loop1.wav" << 0 << 0 << false;
    // Reading this to its end would never finish.
    QTest::newRow("character device") << "/dev/zero" << 0 << 0 << false;
}

void TestSdlAudio::playsOnce()
{
    QFETCH(QString, file);
    QFETCH(int, result);
    QFETCH(int, frames);
    QFETCH(bool, exact);

    // Noted before the call, so that only output from here on is examined; the tail waited for by
    // the previous row keeps its sound out.
    const qint64 start = disk_.frameAlignedSize();
    QCOMPARE(sndPlaySoundA(path(file).c_str(), SND_ASYNC), result);
    // The factor 21 / 20 allows 5 % more for sounds stretched by resampling. For 13230 frames the
    // wait is 55566 + 16384 + 52920 = 124870 bytes, about 0.7 s.
    QVERIFY(disk_.waitFor(start + qint64(frames) * kFrameBytes * 21 / 20 + kSlackBytes + kTailBytes));
    const Frames out = disk_.framesFrom(start);
    const Span span = audibleSpan(out);

    if (exact) {
        QCOMPARE(span.length(), qint64(frames));
        const Frames expected = pattern(std::size_t(frames), 1);
        QVERIFY(std::equal(expected.begin(), expected.end(), out.begin() + span.first));
    } else {
        // Resampling may stretch the edges by a few frames.
        const qint64 tolerance = frames / 50 + 64;
        // For 11025 expected frames the tolerance is 220 + 64 = 284. With none expected it is 64.
        QVERIFY2(std::abs(span.length() - frames) <= tolerance,
                 qPrintable(QString("heard %1 frames, expected %2").arg(span.length()).arg(frames)));
    }
    QVERIFY2(stderrText().isEmpty(), stderrText().constData());
}

void TestSdlAudio::newCallRestarts_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("sign");   // which pattern the second call plays; 0 for none
    QTest::addColumn<int>("frames");

    QTest::newRow("another file") << "second.wav" << 1 << -1 << int(kShortFrames);
    QTest::newRow("the same file") << "first.wav" << 1 << 1 << int(kLongFrames);
    // A call that fails must still stop the sound that is playing; the sign of 0 says that only
    // silence may follow.
    QTest::newRow("an unplayable file") << "garbage.wav" << 0 << 0 << 0;
    QTest::newRow("a missing file") << "missing.wav" << 0 << 0 << 0;
}

void TestSdlAudio::newCallRestarts()
{
    QFETCH(QString, second);
    QFETCH(int, result);
    QFETCH(int, sign);
    QFETCH(int, frames);

    const qint64 start = disk_.frameAlignedSize();
    QCOMPARE(sndPlaySoundA(path("first.wav").c_str(), SND_ASYNC), 1);
    // A quarter of a second of output, so the 1.5 s sound has begun but is far from its end when
    // the second call comes.
    QVERIFY(disk_.waitFor(start + kRate / 4 * kFrameBytes));
    QCOMPARE(sndPlaySoundA(path(second).c_str(), SND_ASYNC), result);
    // Long enough for the first sound to have ended too, had it not been stopped.
    const qint64 longest = qint64(std::max<std::size_t>(kLongFrames, std::size_t(frames)));
    QVERIFY(disk_.waitFor(disk_.size() + longest * kFrameBytes + kSlackBytes + kTailBytes));

    const Frames out = disk_.framesFrom(start);
    const Span span = audibleSpan(out);
    QVERIFY(span.first >= 0);
    const Frames first = pattern(kLongFrames, 1);
    std::size_t cut = 0;
    // Counts how many frames of the first sound were played before something else came. This works
    // even when the same file restarts: its frame 0 differs from the frame due at the cut, as no
    // frame repeats within the pattern.
    while (cut < first.size() && std::size_t(span.first) + cut < out.size() && out[std::size_t(span.first) + cut] == first[cut])
        ++cut;
    // Zero would mean the first sound never played properly, the full length that it was not
    // interrupted.
    QVERIFY2(cut > 0 && cut < first.size(), qPrintable(QString("first sound played %1 frames").arg(cut)));

    // The second sound follows on the very next frame, from its own first frame.
    auto next = out.begin() + span.first + qint64(cut);
    if (sign != 0) {
        const Frames expected = pattern(std::size_t(frames), sign);
        // Must come before std::equal, which reads as many frames from the output as the pattern
        // has.
        QVERIFY(out.end() - next >= frames);
        QVERIFY2(std::equal(expected.begin(), expected.end(), next), "second sound not played whole from its start");
        next += frames;
    }
    QVERIFY2(std::all_of(next, out.end(), [](const Frame& f) { return f.silent(); }),
             "something played after the last sound");
    QVERIFY2(stderrText().isEmpty(), stderrText().constData());
}

void TestSdlAudio::noAudioDriverMeansNoDevice()
{
    // Back to a fresh SDL output, which now fails to start.
    platform::shutdownAudio();
    qputenv("SDL_AUDIODRIVER", "nosuchdriver");
    QCOMPARE(waveOutGetNumDevs(), 0u);
    QCOMPARE(sndPlaySoundA(path("s16_stereo_44100.wav").c_str(), SND_ASYNC), 0);
    // Drops the failed start, so that the next count begins afresh with the disk driver instead of
    // depending on when a retry is due.
    platform::shutdownAudio();
    qputenv("SDL_AUDIODRIVER", "disk");
    QCOMPARE(waveOutGetNumDevs(), 1u);
    QVERIFY2(stderrText().isEmpty(), stderrText().constData());
}

// A cue as the game makes it: the count, then the play call when there is a device.
static bool cue(const std::string& file)
{
    // The order matters: with no device the play call is not made at all, so a cue can fail at
    // either step.
    return waveOutGetNumDevs() != 0 && sndPlaySoundA(file.c_str(), SND_ASYNC) == 1;
}

void TestSdlAudio::playsOnceTheDeviceIsUsable_data()
{
    QTest::addColumn<QByteArray>("driver");
    QTest::addColumn<bool>("folderThere"); // the disk driver cannot open its file without it

    QTest::newRow("SDL's audio fails to start") << QByteArray("nosuchdriver") << true;
    // Here the driver itself starts, but its output file lies in a folder that does not exist yet,
    // so the failure comes when the device is opened.
    QTest::newRow("the first opening fails") << QByteArray("disk") << false;
}

void TestSdlAudio::playsOnceTheDeviceIsUsable()
{
    QFETCH(QByteArray, driver);
    QFETCH(bool, folderThere);

    platform::shutdownAudio();
    // A folder of its own for each row, so the output file starts empty and can be read from
    // offset 0.
    const QString folder = dir_.path() + "/later-" + QTest::currentDataTag();
    DiskOutput later;
    later.setPath(folder + "/played.raw");
    if (folderThere)
        QVERIFY(QDir().mkdir(folder));
    // Both variables exist already: glibc replaces a value without freeing the old one,
    // so SDL's thread may read them meanwhile.
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(folder + "/played.raw"));
    qputenv("SDL_AUDIODRIVER", driver);
    const std::string sound = path("s16_stereo_44100.wav");
    for (int i = 0; i < 3; ++i)
        QVERIFY2(!cue(sound), "a cue played with no usable device");

    // No shutdownAudio() here, unlike in the test before: the player has to recover by itself from
    // its failed attempts.
    qputenv("SDL_AUDIODRIVER", "disk");
    if (!folderThere)
        QVERIFY(QDir().mkdir(folder));
    // SDL is started again at most once a second; the deadline only keeps a fault from hanging.
    int cues = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cue(sound)) {
        QVERIFY2(std::chrono::steady_clock::now() < deadline, "no cue played within 10 s of the device");
        QThread::msleep(50);
        ++cues;
    }
    // QtTest's message handler takes this into the test log, so it does not land in the stderr
    // capture.
    qInfo("played at cue %d after the device became usable", cues);
    QVERIFY(later.waitFor(kRate * 3 / 10 * kFrameBytes + kSlackBytes + kTailBytes));
    const Frames out = later.framesFrom(0);
    const Span span = audibleSpan(out);
    // Exactly one sound's length: a failed cue that was kept and played later would make the span
    // longer.
    QCOMPARE(span.length(), qint64(kRate * 3 / 10));
    const Frames expected = pattern(std::size_t(span.length()), 1);
    QVERIFY(std::equal(expected.begin(), expected.end(), out.begin() + span.first));

    // The player is stopped before the path changes, so the next start opens the shared output
    // file again.
    platform::shutdownAudio();
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(dir_.path() + "/played.raw"));
    QVERIFY2(stderrText().isEmpty(), stderrText().constData());
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestSdlAudio)
#include "tst_sdlaudio.moc"
