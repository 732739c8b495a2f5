/*
 * Maps list positions to COLORREF values, which keep red in the low byte (Red is 0x0000FF); a
 * colour's place is its number, and position 18 falls back to 0, Blue.
 */
#include "settings/color_table.h"

const CColorEntry kColorTable[COLOR_TABLE_SIZE] = {
    {"Blue", 0xFF0000},   {"Aqua", 0xF0CAA6},    {"Black", 0x000000},  {"White", 0xFFFFFF},
    {"LtGray", 0xC0C0C0}, {"DkGray", 0xA4A0A0},  {"Gray", 0x808080},   {"Olive", 0x008080},
    {"Green", 0x00FF00},  {"Lime", 0x008000},    {"Fuchsia", 0xFF00FF}, {"Maron", 0x000080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Red", 0x0000FF},    {"Silver", 0xC0C0C0},
    {"Teal", 0x808000},   {"Yellow", 0x00FFFF},
};

COLORREF ColorFromIndex(int index) {
    if (index < 0 || index >= COLOR_TABLE_SIZE) {
        index = 0;
    }
    return kColorTable[index].value;
}
