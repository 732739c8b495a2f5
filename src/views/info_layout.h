#pragma once
// The information pane's lines apart from any widget: where each line sits for the large
// font's height, which layout a monitor state gets, and the texts of every layout and
// single-line update.
#include <cstdint>
#include <string>
#include <vector>

constexpr int INFO_PANE_WIDTH = 192;
constexpr int INFO_PANE_HEIGHT = 270;
constexpr int INFO_TOP = 8;
constexpr int INFO_LABEL_X = 18;
constexpr int INFO_VALUE_X = 96;
constexpr int INFO_LINES = 7;
constexpr const char* INFO_PLACEHOLDER = "---";

enum class CInfoFont { Large, Medium, Small };

// y of lines 0..6 and the line pitch L for H, the large font's height plus external leading.
struct CInfoLines {
    int pitch;
    int y[INFO_LINES];
};
CInfoLines InfoLinePositions(int largeHeight);

enum class CInfoLayoutKind { NoDevice, View, Recording, Result };
// The layout a paint draws for a monitor state (-1: no monitor); `cleared` is set for the
// states that get the view layout only as a fall-back.
CInfoLayoutKind InfoLayoutFor(int state, bool* cleared = nullptr);

// What the layouts show, gathered from the document.
struct CInfoValues {
    int resultError = 0;
    int resultRate = 0;
    int resultSbp = 0; // mmHg
    int resultMbp = 0;
    int resultDbp = 0;
    std::string resultTime; // "YY/MM/DD hh:mm:ss", or empty
    bool dbpShown = false;
    int pressure = 0; // live cuff pressure, mmHg
    bool heaterPresent = false;
    float temperature = 0.0f; // degrees
    bool belowSetPoint = false;
    int sense = 0;
};

// One text of a line: the label at x 18 or the value at x 96.
struct CInfoText {
    int line;
    CInfoFont font;
    bool value; // drawn at the value position
    bool highlight;
    std::string text;
};

// Line 0's text for a result's error code: "Lo", "Hi", "Air" or "Err<n>", blank-padded.
std::string InfoErrorText(int error);
std::vector<CInfoText> InfoLayout(CInfoLayoutKind kind, const CInfoValues& values);

// The single-line updates; reportedError is the document's last reported error code.
std::vector<CInfoText> InfoPulseRateTexts(std::int16_t rate, int deviceState, int reportedError);
std::vector<CInfoText> InfoPressureTexts(int mmHg);
std::vector<CInfoText> InfoTemperatureTexts(bool heaterPresent, float temperature,
                                            bool highlighted);
std::vector<CInfoText> InfoSenseTexts(int sense);
