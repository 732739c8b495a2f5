#pragma once
// The review window's axes around a recording: mmHg on the pressure scale at the left,
// seconds along the bottom from the monitor's sample rate, and the recording's end marked.
// The geometry apart from the painting, so tests check it without a widget.
#include <QRect>
#include <QString>
#include <vector>

struct CAxisTick {
    int at = 0;    // y of a pressure tick, x of a time tick, in the drawing
    QString label; // "100", "4"
};

struct CReviewAxes {
    double scale = 1;                // of fonts and bands, for pictures larger than the window
    QRect plot;                      // where the recording is drawn
    std::vector<CAxisTick> pressure; // every 50 mmHg from 0 while its label fits
    std::vector<CAxisTick> time;     // every 1, 2 or 5 seconds from 0
    int endX = 0;                    // the column of the recording's last sample
    QString endLabel;                // "end 15.2 s"
};

// The axes of a drawing of width x height of a recording whose last sample is lastIndex.
CReviewAxes ReviewAxes(int width, int height, int lastIndex);

class QPainter;
struct CRecordingPicture;
struct CRecordingPens;
// The recording inside its axes.
void DrawReviewRecording(QPainter& painter, const CRecordingPicture& picture,
                         const CRecordingPens& pens, int width, int height);
