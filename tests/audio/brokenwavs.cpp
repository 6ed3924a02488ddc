// brokenwavs.cpp: writes the broken WAV files the audio tests share, and broken-wavs.tsv, which
// says what each is and what is expected of it. The one list of them: the WAV reader's table
// (tst_wavfile), the player on a sound server (soundserver_test.py) and the game end to end
// (test_sound.py, test_faults.py) all read it, each the rows tagged with its suite.
// Usage: brokenwavs FOLDER
#include "testwav.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

constexpr std::uint32_t kRate = 44100;
constexpr long long kHuge = 200ll << 20;

// Columns of broken-wavs.tsv, in order.
struct Row {
    std::string name;
    // file (its bytes lie in the folder), folder, fifo, self-link (a symlink to its own name),
    // link-loop:OTHER (a symlink to OTHER, which links back), missing, sparse:SIZE (the bytes
    // in the folder, then a hole up to SIZE bytes)
    std::string kind;
    long long frames; // what the reader gives: 0 refused, -1 some frames, not checked
    unsigned channels; // of those frames; 0 when refused
    std::uint32_t rate;
    double heard; // the most seconds of sound a player may hear from it
    // reader: tst_wavfile's table; huge: tst_wavfile's memory check; probe: soundserver_test.py;
    // game: test_sound.py --case broken; faults: test_faults.py --fault files
    std::string suites;
    std::string what;
    std::string bytes;
};

std::string garbage(std::size_t size, std::uint32_t seed)
{
    std::string out(size, '\0');
    for (char& c : out)
        c = char((seed = seed * 1664525u + 1013904223u) >> 24);
    return out;
}

// 16-bit stereo 800 Hz, a pitch the sound-server test listens for.
std::string tone(double seconds)
{
    const testwav::Format cd;
    return testwav::samples(cd, std::size_t(seconds * kRate), [](std::size_t i, unsigned) {
        return 0.5 * std::sin(2 * M_PI * 800 * double(i) / kRate);
    });
}

// A 16-bit AIFF: a format libsndfile reads, yet not a WAV.
std::string aiff()
{
    auto be16 = [](std::string& out, unsigned v) { out += char(v >> 8); out += char(v & 0xff); };
    auto be32 = [&](std::string& out, std::uint32_t v) { be16(out, v >> 16); be16(out, v & 0xffff); };
    std::string comm;
    be16(comm, 1);
    be32(comm, 800);
    be16(comm, 16);
    comm += "\x40\x0b\xfa\0\0\0\0\0\0\0"s; // 8000 as an 80-bit float
    std::string ssnd(8, '\0');
    ssnd += std::string(1600, '\x10');
    std::string body = "AIFFCOMM";
    be32(body, std::uint32_t(comm.size()));
    body += comm + "SSND";
    be32(body, std::uint32_t(ssnd.size()));
    body += ssnd;
    std::string out = "FORM";
    be32(out, std::uint32_t(body.size()));
    return out + body;
}

// MS ADPCM stereo with its standard coefficients, every block garbage.
std::string msAdpcmGarbage(unsigned blocks, unsigned samplesPerBlock)
{
    std::string fmt;
    testwav::put16(fmt, 2);
    testwav::put16(fmt, 2);
    testwav::put32(fmt, kRate);
    testwav::put32(fmt, kRate * 2048 / samplesPerBlock);
    testwav::put16(fmt, 2048);
    testwav::put16(fmt, 4);
    testwav::put16(fmt, 32);
    testwav::put16(fmt, samplesPerBlock);
    testwav::put16(fmt, 7);
    for (const auto& [a, b] : {std::pair {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}) {
        testwav::put16(fmt, unsigned(a) & 0xffff);
        testwav::put16(fmt, unsigned(b) & 0xffff);
    }
    std::string fact;
    testwav::put32(fact, blocks * samplesPerBlock);
    const std::string body = "WAVE" + testwav::chunk("fmt ", fmt) + testwav::chunk("fact", fact)
                           + testwav::chunk("data", garbage(blocks * 2048u, 11));
    std::string out = "RIFF";
    testwav::put32(out, std::uint32_t(body.size()));
    return out + body;
}

// IMA (tag 0x11) or MS (tag 2) ADPCM, mono, one 36-byte block, with a fact chunk of 3 bytes and
// LIST bytes inside the samples. A reader that takes the fact chunk for 4 bytes and then skips
// its pad byte lands in the samples; there the LIST holds an item of length -8, which sends a
// reader that trusts it back to the same item for ever.
std::string oddFactStrayList(unsigned tag)
{
    constexpr unsigned kBlock = 36;
    const bool ms = tag == 2;
    const unsigned samplesPerBlock = ms ? (kBlock - 7) * 2 + 2 : (kBlock - 4) * 2 + 1;
    std::string fmt;
    testwav::put16(fmt, tag);
    testwav::put16(fmt, 1);
    testwav::put32(fmt, 22050);
    testwav::put32(fmt, 22050 * kBlock / samplesPerBlock);
    testwav::put16(fmt, kBlock);
    testwav::put16(fmt, 4);
    testwav::put16(fmt, ms ? 32 : 2);
    testwav::put16(fmt, samplesPerBlock);
    if (ms) {
        testwav::put16(fmt, 7);
        for (const auto& [a, b] : {std::pair {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}) {
            testwav::put16(fmt, unsigned(a) & 0xffff);
            testwav::put16(fmt, unsigned(b) & 0xffff);
        }
    }
    // The block's first byte 0, then the LIST: its length small, its one item's length -8.
    std::string block = "\0LIST"s;
    testwav::put32(block, 24);
    block += "zzzz";
    testwav::put32(block, 0xfffffff8);
    block += garbage(kBlock - block.size(), 13);
    // 36 is '$': the data chunk's length, read one byte late, ends a printable chunk name.
    const std::string body = "WAVE" + testwav::chunk("fmt ", fmt) + testwav::chunk("fact", "\0\0\0"s)
                           + testwav::chunk("data", block);
    std::string out = "RIFF";
    testwav::put32(out, std::uint32_t(body.size()));
    return out + body;
}

std::vector<Row> rows()
{
    using testwav::Format;
    const Format cd {1, 2, kRate, 16};
    const std::string good = testwav::wav(cd, tone(0.1));
    const std::string samples = tone(0.3);
    testwav::Layout truncated;
    truncated.declaredData = 3 * kRate / 2 * 4;
    testwav::Layout claimsAll;
    claimsAll.declaredData = kHuge - 44;
    const unsigned adpcmBlocks = 33, adpcmFrames = 2036;
    const std::string sparse = "sparse:" + std::to_string(kHuge);
    std::string zeroRate = good;
    zeroRate.replace(24, 4, 4, '\0');
    return {
        {"empty.wav", "file", 0, 0, 0, 0, "reader,probe,game,faults", "an empty file", ""},
        {"no_samples.wav", "file", 0, 0, 0, 0, "reader", "a WAV with no samples", testwav::wav(cd, "")},
        {"truncated_header.wav", "file", 0, 0, 0, 0, "reader,probe", "a header cut short", good.substr(0, 30)},
        {"no_data_chunk.wav", "file", 0, 0, 0, 0, "reader", "no data chunk", good.substr(0, 36)},
        {"garbage.wav", "file", 0, 0, 0, 0, "reader,probe,faults", "garbage bytes", garbage(1 << 16, 3)},
        {"riff_garbage.wav", "file", 0, 0, 0, 0, "reader", "garbage after a RIFF header",
         "RIFF\xf0\xff\0\0WAVE"s + garbage(4096, 5)},
        {"header_garbage.wav", "file", 0, 0, 0, 0, "reader,game", "a header of garbage over good samples",
         garbage(44, 7) + samples},
        {"unknown_encoding.wav", "file", 0, 0, 0, 0, "reader,game", "an unknown encoding",
         testwav::wav({0x7777, 2, kRate, 16}, samples)},
        {"mpeg.wav", "file", 0, 0, 0, 0, "reader", "MPEG encoding", testwav::wav({0x55, 2, kRate, 16}, tone(0.1))},
        {"gsm.wav", "file", 0, 0, 0, 0, "reader", "GSM encoding", testwav::wav({0x31, 1, 8000, 16}, tone(0.1))},
        {"f64_mono_8000.wav", "file", 0, 0, 0, 0, "reader", "64-bit float",
         testwav::wav({3, 1, 8000, 64}, std::string(8000, '\0'))},
        {"aiff.wav", "file", 0, 0, 0, 0, "reader", "AIFF", aiff()},
        {"no_channels.wav", "file", 0, 0, 0, 0, "reader,game", "PCM of 0 channels",
         testwav::wav({1, 0, kRate, 16}, samples)},
        {"zero_rate.wav", "file", 0, 0, 0, 0, "reader", "zero sample rate", zeroRate},
        {"text.wav", "file", 0, 0, 0, 0, "reader", "a text file", "This is not a sound.\n"},
        // libsndfile decodes garbage blocks as far as it can: noise, at most as long as declared.
        {"ms_adpcm_garbage.wav", "file", -1, 2, kRate, std::ceil(100.0 * adpcmBlocks * adpcmFrames / kRate) / 100,
         "reader,game", "MS ADPCM blocks of garbage", msAdpcmGarbage(adpcmBlocks, adpcmFrames)},
        // Refused as broken: a fact chunk holds at least the 4 bytes of a frame count.
        {"ima_adpcm_odd_fact.wav", "file", 0, 0, 0, 0, "reader,probe,faults",
         "IMA ADPCM with a 3-byte fact chunk and a stray LIST in its samples", oddFactStrayList(0x11)},
        {"ms_adpcm_odd_fact.wav", "file", 0, 0, 0, 0, "reader,game",
         "MS ADPCM with a 3-byte fact chunk and a stray LIST in its samples", oddFactStrayList(2)},
        {"truncated.wav", "file", 3 * kRate / 10, 2, kRate, 0.3, "reader,probe,game",
         "truncated: 0.3 s of the 1.5 s it declares", testwav::wav(cd, samples, truncated)},
        {"folder.wav", "folder", 0, 0, 0, 0, "reader,probe,faults", "a folder", ""},
        {"fifo.wav", "fifo", 0, 0, 0, 0, "reader,faults", "a FIFO with no writer", ""},
        {"self_link.wav", "self-link", 0, 0, 0, 0, "reader,faults", "a symlink to itself", ""},
        {"loop.wav", "link-loop:boucle.wav", 0, 0, 0, 0, "reader,faults", "a symlink loop through another name", ""},
        {"missing.wav", "missing", 0, 0, 0, 0, "reader", "a missing file", ""},
        {"huge_zeros.wav", sparse, 0, 0, 0, 0, "huge,faults", "a 200 MB sparse file of zeros", ""},
        {"huge_header.wav", sparse, 0, 0, 0, 0, "huge,faults", "a 200 MB sparse WAV that claims it all",
         testwav::wav(cd, "", claimsAll)},
        {"huge_garbage.wav", sparse, 0, 0, 0, 0, "huge", "a 200 MB sparse file of 1 MiB garbage",
         garbage(1 << 20, 99)},
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: brokenwavs FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::ofstream table(folder / "broken-wavs.tsv");
    table << "# name\tkind\tframes\tchannels\trate\theard\tsuites\twhat\n";
    for (const Row& row : rows()) {
        if (row.kind == "file" || row.kind.starts_with("sparse:")) {
            std::ofstream out(folder / row.name, std::ios::binary | std::ios::trunc);
            out.write(row.bytes.data(), std::streamsize(row.bytes.size()));
            if (!out)
                return 1;
        }
        table << row.name << '\t' << row.kind << '\t' << row.frames << '\t' << row.channels << '\t' << row.rate
              << '\t' << row.heard << '\t' << row.suites << '\t' << row.what << '\n';
    }
    return table ? 0 : 1;
}
