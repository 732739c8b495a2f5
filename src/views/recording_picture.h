#pragma once
// A finished recording as the result pane draws it: the recording compressed to the width,
// and for a good result the monitor's pulse marks, its two markers and the envelope. The
// result pane draws the document's snapshot with it, the review window a data file's.
#include <QPen>
#include <QtGlobal>
#include <cstdint>

#include "platform/types.h"

class QPainter;

struct CRecordingPicture {
    const std::int16_t* press = nullptr; // 4000 samples each
    const std::int16_t* osc = nullptr;
    int lastWrittenIndex = 0; // decides the horizontal span
    int error = 0;            // a result with an error shows the traces only
    const std::int16_t* pulseMarks = nullptr; // ends at the first 0 or after pulseMarkCount
    int pulseMarkCount = 0;
    std::int16_t mark1 = 0;
    std::int16_t mark2 = 0;
    const std::int16_t* envelope = nullptr; // 4000 values, ENVELOPE_NONE where none
};

struct CRecordingPens {
    QPen press;
    QPen osc;
    QPen marks;
    QPen mark1;
    QPen mark2;
    COLORREF back = 0xFFFFFF;
};

// The pens of the stored colours and widths; the marks' pens are fixed.
class CPreference;
CRecordingPens RecordingPens(const CPreference& pref);
// width and height in the painter's pixels; ratio: those pixels per pixel of the pane, for a
// picture drawn at a high-density screen's own pixels (ticks, markers and pens keep the
// size they have on the pane, the traces get one stroke per device pixel).
void DrawRecording(QPainter& painter, const CRecordingPicture& picture,
                   const CRecordingPens& pens, int width, int height, qreal ratio = 1);
