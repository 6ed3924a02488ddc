#!/usr/bin/env python3
# make_wav_seeds.py: writes the tiny WAVs of fuzz/corpus/wav/, one for each layout and encoding the player meets.
import math
import struct
import sys
from pathlib import Path

EXTENSIBLE_PCM = bytes([1, 0, 0, 0, 0, 0, 16, 0, 128, 0, 0, 170, 0, 56, 155, 113])


def chunk(fourcc, body):
    return fourcc + struct.pack('<I', len(body)) + body + (b'\0' if len(body) & 1 else b'')


def fmt(tag, channels, rate, block_align, bits, extra=None):
    body = struct.pack('<HHIIHH', tag, channels, rate, rate * block_align, block_align, bits)
    if extra is not None:
        body += struct.pack('<H', len(extra)) + extra
    return chunk(b'fmt ', body)


def riff(*chunks):
    body = b'WAVE' + b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def tone(frames, channels, rate):
    """A 440 Hz sine in [-1, 1], the channels a quarter period apart."""
    return [[math.sin(2 * math.pi * 440 * (i / rate + c / 1760)) for c in range(channels)]
            for i in range(frames)]


def pcm(frames, bits):
    out = bytearray()
    for frame in frames:
        for v in frame:
            if bits == 8:
                out.append(round(128 + 127 * v))
            else:
                out += round(v * (2 ** (bits - 1) - 1)).to_bytes(bits // 8, 'little', signed=True)
    return bytes(out)


def simple(tag, channels, rate, bits, data, before=b'', after=b'', declared=None):
    block_align = channels * bits // 8
    head = b'data' + struct.pack('<I', len(data) if declared is None else declared)
    pad = b'\0' if len(data) & 1 else b''
    extra = None if tag == 1 else b''  # every tag but plain PCM carries cbSize
    return riff(before, fmt(tag, channels, rate, block_align, bits, extra), head + data + pad, after)


def nibbles(count, seed):
    """ADPCM nibbles: any value decodes, so a fixed pseudo-random walk will do."""
    out, x = bytearray(), seed
    for _ in range(count):
        x = (x * 1103515245 + 12345) & 0x7fffffff
        out.append((x >> 16) & 0xff)
    return bytes(out)


def ima_adpcm(channels, rate, block_align, blocks):
    per_block = (block_align - 4 * channels) * 8 // (4 * channels) + 1
    data = b''
    for b in range(blocks):
        head = b''.join(struct.pack('<hBB', 1000 * c, 20 + b, 0) for c in range(channels))
        data += head + nibbles(block_align - len(head), b + 1)
    return riff(fmt(0x11, channels, rate, block_align, 4, struct.pack('<H', per_block)),
                chunk(b'fact', struct.pack('<I', per_block * blocks)), chunk(b'data', data))


def ms_adpcm(channels, rate, block_align, blocks):
    coefficients = [(256, 0), (512, -256), (0, 0), (192, 64), (240, 0), (460, -208), (392, -232)]
    per_block = (block_align - 7 * channels) * 8 // (4 * channels) + 2
    extra = struct.pack('<HH', per_block, len(coefficients))
    extra += b''.join(struct.pack('<hh', *c) for c in coefficients)
    data = b''
    for b in range(blocks):
        head = bytes(c % 7 for c in range(channels))
        head += b''.join(struct.pack('<h', 16 + b) for _ in range(channels))
        head += b''.join(struct.pack('<hh', 300, -300) for _ in range(channels))
        data += head + nibbles(block_align - len(head), b + 7)
    return riff(fmt(2, channels, rate, block_align, 4, extra), chunk(b'data', data))


def seeds():
    info = chunk(b'LIST', b'INFO' + chunk(b'INAM', b'Vorlane chime\0')
                 + chunk(b'ISFT', b'make_wav_seeds\0'))
    yield 'pcm8-mono-11025', simple(1, 1, 11025, 8, pcm(tone(300, 1, 11025), 8))
    yield 'pcm8-stereo-12345', simple(1, 2, 12345, 8, pcm(tone(250, 2, 12345), 8))
    yield 'pcm16-stereo-44100', simple(1, 2, 44100, 16, pcm(tone(200, 2, 44100), 16))
    yield 'pcm16-mono-1000', simple(1, 1, 1000, 16, pcm(tone(100, 1, 1000), 16))
    yield 'pcm16-stereo-384000', simple(1, 2, 384000, 16, pcm(tone(400, 2, 384000), 16))
    yield 'pcm24-stereo-48000', simple(1, 2, 48000, 24, pcm(tone(150, 2, 48000), 24))
    yield 'pcm32-mono-16000', simple(1, 1, 16000, 32, pcm(tone(150, 1, 16000), 32))
    yield 'float32-mono-32000', simple(3, 1, 32000, 32,
                                      b''.join(struct.pack('<f', f[0]) for f in tone(200, 1, 32000)))
    yield 'mulaw-mono-8000', simple(7, 1, 8000, 8, nibbles(400, 3))
    yield 'alaw-stereo-8000', simple(6, 2, 8000, 8, nibbles(400, 5))
    yield 'list-before-fmt', simple(1, 1, 22050, 16, pcm(tone(200, 1, 22050), 16), before=info)
    yield 'extra-chunks', simple(1, 2, 22050, 16, pcm(tone(150, 2, 22050), 16),
                                 before=chunk(b'fact', struct.pack('<I', 150)) + chunk(b'junk', bytes(28)),
                                 after=chunk(b'cue ', struct.pack('<I', 0)) + info)
    # A 5-byte chunk with its pad byte, then 301 bytes of 8-bit samples with theirs.
    yield 'odd-sized-chunks', simple(1, 1, 11025, 8, pcm(tone(301, 1, 11025), 8),
                                     before=chunk(b'note', b'chime'))
    yield 'data-longer-than-file', simple(1, 1, 22050, 16, pcm(tone(100, 1, 22050), 16),
                                          declared=0x7ffffff0)
    six = pcm(tone(40, 6, 96000), 16)
    yield 'extensible-6ch-96000', riff(
        fmt(0xfffe, 6, 96000, 12, 16, struct.pack('<HI', 16, 0x3f) + EXTENSIBLE_PCM),
        chunk(b'data', six))
    yield 'ima-adpcm-mono-22050', ima_adpcm(1, 22050, 256, 3)
    yield 'ima-adpcm-stereo-44100', ima_adpcm(2, 44100, 512, 2)
    yield 'ms-adpcm-stereo-11025', ms_adpcm(2, 11025, 256, 3)


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent / 'corpus' / 'wav')
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds():
        assert len(data) < 4096, name
        (folder / f'{name}.wav').write_bytes(data)


if __name__ == '__main__':
    main()
