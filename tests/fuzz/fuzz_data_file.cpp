// A data file of any content through the reader and, when it reads, through tenvra-dump's
// three outputs with the analysis it runs; what was read is written again and must read back
// the same.
#include <algorithm>

#include "data/data_file.h"
#include "data/osc_analysis.h"
#include "dump_format.h"
#include "fuzz_support.h"

namespace {

bool SameContent(const CDataFileContent& a, const CDataFileContent& b) {
    return a.date == b.date && a.time == b.time && a.animal == b.animal && a.study == b.study &&
           a.weight == b.weight && a.sexAge == b.sexAge && a.comment == b.comment &&
           a.store == b.store && a.extraByte == b.extraByte && a.sbp == b.sbp &&
           a.dbp == b.dbp && a.mbp == b.mbp && a.mark1 == b.mark1 && a.mark2 == b.mark2 &&
           a.extra == b.extra && a.pulseMarks == b.pulseMarks && a.press == b.press &&
           a.osc == b.osc;
}

// Printable ASCII and line ends only: nothing a terminal or a JSON reader could trip on.
bool PlainLines(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char ch) {
        return ch == '\n' || (ch >= 0x20 && ch < 0x7F);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CDataFileContent content;
    std::string error;
    if (!ParseDataFile(data, size, content, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(content.date.size() <= 8 && content.time.size() <= 8);
    FUZZ_CHECK(content.animal.size() <= 8 && content.study.size() <= 8);
    FUZZ_CHECK(content.weight.size() <= 8 && content.sexAge.size() <= 8);
    FUZZ_CHECK(content.comment.size() <= 32);

    const std::vector<std::uint8_t> bytes = BuildDataFile(content);
    CDataFileContent again;
    FUZZ_CHECK(ParseDataFile(bytes.data(), bytes.size(), again, error));
    FUZZ_CHECK(SameContent(again, content));

    COscAnalysis analysis;
    analysis.Run(content.press.data(), content.osc.data(), 0);
    FUZZ_CHECK(analysis.PulseCount() >= 0);
    const std::string summary = SummaryText("input", content);
    FUZZ_CHECK(PlainLines(summary));
    const std::string csv = CsvText(content, analysis.Envelope());
    FUZZ_CHECK(PlainLines(csv));
    FUZZ_CHECK(std::count(csv.begin(), csv.end(), '\n') == DATA_FILE_SAMPLES + 1);
    const std::string json = JsonObject(content, analysis.Envelope());
    FUZZ_CHECK(PlainLines(json));
    FUZZ_CHECK(json.size() > 2 && json.front() == '{' && json.substr(json.size() - 2) == "}\n");
    FUZZ_CHECK(std::count(json.begin(), json.end(), '\n') == 1);
    return 0;
}
