/*
 * Copies a decoded result block into the fields, overwriting the whole pulse list so that a reused
 * object keeps no old marks.
 */
#include "data/measure_result.h"

int HalfToUnit(int count) {
    // Integer division drops the fraction, so 1 is added to the magnitude first: 3 gives 2, -3
    // gives -2.
    return count >= 0 ? (count + 1) / 2 : -((1 - count) / 2);
}

void CMeasureResult::Load(const std::uint8_t* block) {
    ResultBlock r;
    DecodeResultBlock(block, r);
    m_sbp = r.sbp;
    m_mbp = r.mbp;
    m_dbp = r.dbp;
    m_rate = r.rate;
    m_mark1 = r.mark1;
    m_mark2 = r.mark2;
    m_extra = r.extra;
    m_store = r.store;
    m_extraByte = r.extraByte;
    m_number = r.number;
    m_error = r.error;
    m_stamp = r.stamp;
    bool ended = false;
    for (int i = 0; i < PULSE_MARKS_SIZE; ++i) {
        std::int16_t mark = i < RESULT_PULSE_MARKS && !ended ? r.pulseMarks[i] : 0;
        ended = ended || mark == 0;
        m_pulseMarks[i] = mark;
    }
}
