/*
 * Turns sweep columns and sample counts into pane pixels, and packs samples into 12-bit cache
 * entries where zero means never written.
 */
#include "views/wave_geometry.h"

int WaveColumnX(int width, int column, int span) {
    if (span < 1) {
        return 0;
    }
    // Widened before multiplying so that width * column cannot overflow int.
    return static_cast<int>(static_cast<long long>(width) * column / span);
}

int WavePressBase(int height) {
    return (2 * height) / 4;
}

int WaveOscBase(int height) {
    return (5 * height) / 6;
}

// Positive counts go up the pane: count 200 with base 400 gives 400 - 100 = 300.
int PressToScreen(int count, int pressBase) {
    // trunc toward zero, as the conversion does
    return pressBase - static_cast<int>(static_cast<double>(count) * pressBase * 0.00125 + 0.5);
}

int OscToScreen(int count, int oscBase) {
    return oscBase - static_cast<int>(static_cast<double>(count) * oscBase / 1024 + 0.5);
}

// Samples outside -2048..2047 wrap: 2048 reads back as -2048.
std::uint16_t WaveCacheEntry(std::int16_t sample) {
    return static_cast<std::uint16_t>((static_cast<std::uint16_t>(sample) & 0x0FFFu) | WAVE_MARK);
}

std::int16_t WaveCachedSample(std::uint16_t entry) {
    const int v = entry & 0x0FFF;
    // Bit 11 is the sign: entry 0xFFFF gives 4095 - 4096 = -1.
    return static_cast<std::int16_t>(v >= 0x800 ? v - 0x1000 : v);
}
