/*
 * Builds the contents of an information pane as lists of texts, each with a line number, a font, a
 * flag telling value from label and a highlight flag; it draws nothing itself. InfoLayoutFor turns
 * a device state into a layout kind, InfoLayout lists all texts of that kind, and
 * InfoLinePositions gives the height at which each line number sits. The smaller functions at the
 * end return the texts of one line, under the line numbers the full layouts use.
 */
#include "views/info_layout.h"

#include <cstdio>

namespace {

// The format must take exactly one int. With %-4d a rate of 72 becomes 72 and two blanks.
std::string Format(const char* format, int v) {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string FormatTemperature(float degrees) {
    char text[32];
    // At least four characters: 36.5 fills them, 9.5 gets one blank after it.
    std::snprintf(text, sizeof text, "%-4.1f", static_cast<double>(degrees));
    return text;
}

CInfoText Label(int line, CInfoFont font, std::string text) {
    return {line, font, false, false, std::move(text)};
}

CInfoText Value(int line, CInfoFont font, std::string text, bool highlight = false) {
    return {line, font, true, highlight, std::move(text)};
}

void AddPlaceholders(std::vector<CInfoText>& out) {
    const char* labels[] = {"SBP", "MBP", "DBP"};
    for (int i = 0; i < 3; ++i) {
        out.push_back(Label(1 + i, CInfoFont::Large, labels[i]));
        out.push_back(Value(1 + i, CInfoFont::Large, INFO_PLACEHOLDER));
    }
}

// Line 0 of the view and result layouts.
void AddResultRate(std::vector<CInfoText>& out, const CInfoValues& v) {
    // The error text takes the place of both the HR label and its value.
    if (v.resultError != 0) {
        out.push_back(Label(0, CInfoFont::Large, InfoErrorText(v.resultError)));
        return;
    }
    out.push_back(Label(0, CInfoFont::Large, "HR"));
    out.push_back(Value(0, CInfoFont::Large, Format("%-4d", v.resultRate), true));
}

// The full layouts highlight a temperature below the set point.
void AddTemperature(std::vector<CInfoText>& out, const CInfoValues& v, bool byBelowSetPoint) {
    out.push_back(Label(4, CInfoFont::Medium, "temp"));
    // Without a heater the dashes are highlighted in every layout, whatever byBelowSetPoint says.
    if (!v.heaterPresent) {
        out.push_back(Value(4, CInfoFont::Medium, "----", true));
        return;
    }
    out.push_back(Value(4, CInfoFont::Medium, FormatTemperature(v.temperature),
                        byBelowSetPoint && v.belowSetPoint));
}

void AddSense(std::vector<CInfoText>& out, int sense) {
    out.push_back(Label(5, CInfoFont::Medium, "sense"));
    out.push_back(Value(5, CInfoFont::Medium, Format("%-1d", sense)));
}

} // namespace

CInfoLines InfoLinePositions(int largeHeight) {
    CInfoLines lines{};
    // A height of 0 or less puts every line at INFO_TOP.
    const int h = largeHeight > 0 ? largeHeight : 0;
    const int l = h + h / 4;
    lines.pitch = l;
    for (int i = 0; i <= 4; ++i) {
        lines.y[i] = INFO_TOP + i * l;
    }
    lines.y[5] = lines.y[4] + (3 * l) / 4;
    lines.y[6] = lines.y[5] + (2 * l) / 3;
    return lines;
}

CInfoLayoutKind InfoLayoutFor(int state, bool* cleared) {
    if (cleared != nullptr) {
        *cleared = false;
    }
    switch (state) {
    case -1:
        return CInfoLayoutKind::NoDevice;
    case 2:
        return CInfoLayoutKind::View;
    case 4:
        return CInfoLayoutKind::Recording;
    case 5:
        return CInfoLayoutKind::Result;
    // An unlisted state, such as 3, gets the same layout as state 2; only cleared tells the caller
    // the two apart.
    default:
        if (cleared != nullptr) {
            *cleared = true;
        }
        return CInfoLayoutKind::View;
    }
}

std::string InfoErrorText(int error) {
    switch (error) {
    case 16:
        return "Lo       ";
    case 17:
        return "Hi       ";
    case 5:
        return "Air      ";
    default:
        // Error 3 gives Err3 followed by three blanks.
        return Format("Err%01d   ", error);
    }
}

std::vector<CInfoText> InfoLayout(CInfoLayoutKind kind, const CInfoValues& v) {
    std::vector<CInfoText> out;
    switch (kind) {
    case CInfoLayoutKind::NoDevice:
        out.push_back(Label(0, CInfoFont::Large, "HR"));
        out.push_back(Value(0, CInfoFont::Large, Format("%-4d", 0), true));
        AddPlaceholders(out);
        // Passing false leaves a temperature plain here, even below the set point.
        AddTemperature(out, v, false);
        break;
    case CInfoLayoutKind::View:
        AddResultRate(out, v);
        AddPlaceholders(out);
        AddTemperature(out, v, true);
        break;
    case CInfoLayoutKind::Recording:
        out.push_back(Label(0, CInfoFont::Large, "HR"));
        out.push_back(Value(0, CInfoFont::Large, Format("%-4d", v.resultRate), true));
        out.push_back(Label(1, CInfoFont::Medium, "press"));
        out.push_back(Value(1, CInfoFont::Medium, Format("%-4d", v.pressure)));
        AddTemperature(out, v, true);
        break;
    case CInfoLayoutKind::Result: {
        AddResultRate(out, v);
        const bool good = v.resultError == 0;
        // SBP needs only a result without error; MBP and DBP also need dbpShown.
        const bool dbp = good && v.dbpShown;
        out.push_back(Label(1, CInfoFont::Large, "SBP"));
        out.push_back(
            Value(1, CInfoFont::Large, good ? Format("%-4d", v.resultSbp) : INFO_PLACEHOLDER));
        out.push_back(Label(2, CInfoFont::Large, "MBP"));
        out.push_back(
            Value(2, CInfoFont::Large, dbp ? Format("%-4d", v.resultMbp) : INFO_PLACEHOLDER));
        out.push_back(Label(3, CInfoFont::Large, "DBP"));
        out.push_back(
            Value(3, CInfoFont::Large, dbp ? Format("%-4d", v.resultDbp) : INFO_PLACEHOLDER));
        AddTemperature(out, v, true);
        break;
    }
    }
    // Added after the switch because every layout has the sense line.
    AddSense(out, v.sense);
    if (kind == CInfoLayoutKind::Result) {
        out.push_back(Label(6, CInfoFont::Small, v.resultTime));
    }
    return out;
}

std::vector<CInfoText> InfoPulseRateTexts(std::int16_t rate, int deviceState, int reportedError) {
    // The error replaces the rate only in state 4; in another state the rate is shown even when an
    // error is reported.
    if (reportedError != 0 && deviceState == 4) {
        return {Label(0, CInfoFont::Large, "ERR      ")};
    }
    return {Label(0, CInfoFont::Large, "HR"), Value(0, CInfoFont::Large, Format("%-4d", rate), true)};
}

std::vector<CInfoText> InfoPressureTexts(int mmHg) {
    return {Label(1, CInfoFont::Medium, "press"), Value(1, CInfoFont::Medium, Format("%-4d", mmHg))};
}

std::vector<CInfoText> InfoTemperatureTexts(bool heaterPresent, float temperature,
                                            bool highlighted) {
    // The caller decides the highlight, except without a heater, where the dashes always have it.
    if (!heaterPresent) {
        return {Label(4, CInfoFont::Medium, "temp"), Value(4, CInfoFont::Medium, "----", true)};
    }
    return {Label(4, CInfoFont::Medium, "temp"),
            Value(4, CInfoFont::Medium, FormatTemperature(temperature), highlighted)};
}

std::vector<CInfoText> InfoSenseTexts(int sense) {
    std::vector<CInfoText> out;
    AddSense(out, sense);
    return out;
}
