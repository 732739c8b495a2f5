#pragma once
// The wave pane's arithmetic, apart from any widget: column to x, counts to y, the
// per-column cache entries.
#include <cstdint>

constexpr int WAVE_COLUMNS = 2000;       // cache entries; the long sweep
constexpr int WAVE_SPAN_SHORT = 1000;    // the short sweep (SPD)
constexpr std::uint16_t WAVE_MARK = 0xF000; // makes every written cache entry non-zero
constexpr int WAVE_CLEAR_AHEAD = 16;     // pixels of background ahead of the newest point
constexpr int WAVE_EMPTY_LIMIT = 20;     // empty columns after which a repaint ends the trace
constexpr int WAVE_HOLD_COLUMNS = 8;     // columns that repeat the newest point on repaint

// x of column c for a pane width and sweep span: width * c / span; 0 for a span below 1.
int WaveColumnX(int width, int column, int span);
// The traces' zero lines for a pane height: (2 * height) / 4 and (5 * height) / 6.
int WavePressBase(int height);
int WaveOscBase(int height);
// 800 pressure counts reach the top of the pane from pressBase.
int PressToScreen(int count, int pressBase);
// 1024 oscillation counts reach the top of the pane from oscBase.
int OscToScreen(int count, int oscBase);
// A sample as a cache entry (its low 12 bits with the mark), and back.
std::uint16_t WaveCacheEntry(std::int16_t sample);
std::int16_t WaveCachedSample(std::uint16_t entry);
