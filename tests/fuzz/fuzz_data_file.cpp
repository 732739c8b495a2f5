// A data file of any content through the reader and, when it reads, through tenvra-dump's
// three outputs with the analysis it runs. Most inputs are no data file: those are taken as
// the content of one instead (texts, numbers, then the samples), so that the writer, the
// analysis and the outputs meet any recording. What the writer stores must read back the
// same whenever the samples are the monitor's 12-bit values, the only ones the program
// writes (the block's codes hold differences of 12-bit samples, no more).
#include <algorithm>

#include "data/data_file.h"
#include "data/osc_analysis.h"
#include "device/packets.h"
#include "dump_format.h"
#include "fuzz_support.h"

namespace {

bool SameContent(const CDataFileContent& a, const CDataFileContent& b) {
    return a.date == b.date && a.time == b.time && a.animal == b.animal && a.study == b.study &&
           a.weight == b.weight && a.sexAge == b.sexAge && a.comment == b.comment &&
           a.store == b.store && a.extraByte == b.extraByte && a.sbp == b.sbp && a.dbp == b.dbp &&
           a.mbp == b.mbp && a.mark1 == b.mark1 && a.mark2 == b.mark2 && a.extra == b.extra &&
           a.pulseMarks == b.pulseMarks && a.press == b.press && a.osc == b.osc;
}

// Printable ASCII and line ends only: nothing a terminal or a JSON reader could trip on.
bool PlainLines(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char ch) { return ch == '\n' || (ch >= 0x20 && ch < 0x7F); });
}

// Printable ASCII in lines that each end with CR LF.
bool CsvLines(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\r'   ? i + 1 >= text.size() || text[i + 1] != '\n'
            : ch == '\n' ? i == 0 || text[i - 1] != '\r'
                         : ch < 0x20 || ch >= 0x7F) {
            return false;
        }
    }
    return !text.empty() && text.back() == '\n';
}

bool TwelveBit(const CDataFileContent& c) {
    auto fits = [](std::int16_t v) { return v >= -2048 && v <= 2047; };
    return std::all_of(c.press.begin(), c.press.end(), fits) &&
           std::all_of(c.osc.begin(), c.osc.end(), fits);
}

std::string FieldText(CFuzzInput& in, std::size_t width) {
    std::string text = in.Text(width);
    std::replace(text.begin(), text.end(), '\0', '0'); // a zero byte ends a stored text
    return text;
}

std::int16_t Word(CFuzzInput& in) {
    std::uint8_t b[2] = {};
    in.Take(b, 2);
    return static_cast<std::int16_t>(b[0] | b[1] << 8);
}

// The rest of the input, again and again, as the recording's 12-bit samples.
void FillSamples(CFuzzInput& in, const std::uint8_t* data, std::size_t size, CDataFileContent& c) {
    const std::size_t first = size - in.Left();
    const std::size_t n = in.Left() / 2;
    for (int i = 0; i < 2 * DATA_FILE_SAMPLES; ++i) {
        std::int16_t v = 0;
        if (n > 0) {
            const std::size_t at = first + 2 * (static_cast<std::size_t>(i) % n);
            v = WidenSample(static_cast<std::uint16_t>(data[at] | data[at + 1] << 8));
        }
        (i < DATA_FILE_SAMPLES ? c.press[i] : c.osc[i - DATA_FILE_SAMPLES]) = v;
    }
}

CDataFileContent ContentOf(const std::uint8_t* data, std::size_t size) {
    CFuzzInput in(data, size);
    CDataFileContent c;
    c.date = FieldText(in, 8);
    c.time = FieldText(in, 8);
    c.animal = FieldText(in, 8);
    c.study = FieldText(in, 8);
    c.weight = FieldText(in, 8);
    c.sexAge = FieldText(in, 8);
    c.comment = FieldText(in, 32);
    c.store = in.Byte();
    c.extraByte = in.Byte();
    for (std::int16_t* v : {&c.sbp, &c.dbp, &c.mbp, &c.mark1, &c.mark2, &c.extra}) {
        *v = Word(in);
    }
    const int marks = in.Byte() % (DATA_PULSE_MARKS + 1);
    for (int i = 0; i < marks; ++i) {
        c.pulseMarks[i] = Word(in);
    }
    FillSamples(in, data, size, c);
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CDataFileContent content;
    std::string error;
    if (!ParseDataFile(data, size, content, error)) {
        FUZZ_CHECK(!error.empty());
        content = ContentOf(data, size);
    }
    FUZZ_CHECK(content.date.size() <= 8 && content.time.size() <= 8);
    FUZZ_CHECK(content.animal.size() <= 8 && content.study.size() <= 8);
    FUZZ_CHECK(content.weight.size() <= 8 && content.sexAge.size() <= 8);
    FUZZ_CHECK(content.comment.size() <= 32);

    const std::vector<std::uint8_t> bytes = BuildDataFile(content);
    CDataFileContent again;
    FUZZ_CHECK(ParseDataFile(bytes.data(), bytes.size(), again, error));
    FUZZ_CHECK(!TwelveBit(content) || SameContent(again, content));

    COscAnalysis analysis;
    analysis.Run(content.press.data(), content.osc.data(), 0);
    FUZZ_CHECK(analysis.PulseCount() >= 0);
    const std::string summary = SummaryText("input", content);
    FUZZ_CHECK(PlainLines(summary));
    const std::string csv = CsvText(content, analysis.Envelope());
    FUZZ_CHECK(CsvLines(csv));
    FUZZ_CHECK(std::count(csv.begin(), csv.end(), '\n') == RecordingEnd(content) + 2);
    const std::string json = JsonObject(content, analysis.Envelope());
    FUZZ_CHECK(PlainLines(json));
    FUZZ_CHECK(json.size() > 2 && json.front() == '{' && json.substr(json.size() - 2) == "}\n");
    FUZZ_CHECK(std::count(json.begin(), json.end(), '\n') == 1);
    return 0;
}
