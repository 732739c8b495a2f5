#pragma once
// The monitor's result for one measurement, loaded once from the 186-byte result block.
#include <cstdint>
#include <string>

#include "device/packets.h"

constexpr int PULSE_MARKS_SIZE = 100;

// A pressure count (0.5 mmHg) as whole mmHg, halves rounded away from zero.
int HalfToUnit(int count);

class CMeasureResult {
public:
    CMeasureResult() = default;

    // Fills every field from block (RESULT_BLOCK_SIZE bytes). The pulse-mark list ends at the
    // first 0; the entries after it, and entries 50..99, are 0.
    void Load(const std::uint8_t* block);

    std::int16_t GetSbp() const { return m_sbp; }
    std::int16_t GetMbp() const { return m_mbp; }
    std::int16_t GetDbp() const { return m_dbp; }
    std::int16_t GetRate() const { return m_rate; }
    std::int16_t GetMark1() const { return m_mark1; }
    std::int16_t GetMark2() const { return m_mark2; }
    std::int16_t GetExtra() const { return m_extra; }
    std::uint8_t GetStore() const { return m_store; }
    std::uint8_t GetExtraByte() const { return m_extraByte; }
    std::int16_t GetNumber() const { return m_number; }
    std::uint8_t GetError() const { return m_error; }
    // Sample indexes as the monitor sent them: check them against RING_SIZE before use.
    const std::int16_t* GetPulseMarks() const { return m_pulseMarks; }
    // The monitor's bytes, up to 12; exactly 12 when the stamp is whole.
    std::string GetStamp() const { return m_stamp; }

private:
    std::int16_t m_sbp = 0;
    std::int16_t m_mbp = 0;
    std::int16_t m_dbp = 0;
    std::int16_t m_rate = 0;
    std::int16_t m_mark1 = 0;
    std::int16_t m_mark2 = 0;
    std::int16_t m_extra = 0;
    std::uint8_t m_store = 0;
    std::uint8_t m_extraByte = 0;
    std::int16_t m_number = 0;
    std::uint8_t m_error = 0;
    std::int16_t m_pulseMarks[PULSE_MARKS_SIZE] = {};
    std::string m_stamp;
};
