// A stream of arbitrary transfers through the document and the wave view as the reader thread
// and the frame hand them over: live samples into the rings and onto the sweep, result parts
// into the block and, on part C, the result with its history row and data file; animal
// information and version texts; and, between the transfers, the status records and the
// frame's own calls (sweep span, pens, repaints, pane sizes among them).
//
// Input: a settings byte (output rule, name type, timer mode, pane size), then items. An item
// byte below 0x80 is a transfer of that many bytes (at most one packet) that follow; from
// 0x80 it is one of the frame's calls, some of which take bytes of their own.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QImage>

#include "data/data_file.h"
#include "data/doc_frame.h"
#include "data/tenvra_doc.h"
#include "fuzz_support.h"
#include "platform/debug_log.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "platform/wall_clock.h"
#include "views/wave_view.h"

namespace {

// The frame's part: a new recording restarts the sweep.
class CQuietFrame : public IDocFrame {
public:
    explicit CQuietFrame(CWaveView& wave) : m_wave(wave) {}
    void ReportPulseRate(std::int16_t) override {}
    void ReportSense(int sense) override { FUZZ_CHECK(sense >= 0 && sense <= 15); }
    void ReportError(int) override {}
    void ResetWave() override { m_wave.ResetSweep(); }
    void InvalidateInformation() override {}
    void AddHistory(int, const CHistoryRecord& record) override {
        FUZZ_CHECK(record.time.size() <= RESULT_STAMP_LENGTH);
    }
    void ShowStatusMessage(const std::string&) override {}
    void SetNextRecordSeconds(int seconds) override { FUZZ_CHECK(seconds >= 0); }

private:
    CWaveView& m_wave;
};

// The panes need an application; offscreen, so no display is needed.
QApplication& Application() {
    static int argc = 1;
    static char name[] = "fuzz_document";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Pane sizes from the usual down to none at all.
constexpr QSize kPaneSizes[] = {{640, 240}, {1, 1},   {0, 0},    {2600, 90},
                                {97, 1200}, {3, 500}, {1999, 2}, {320, 160}};

void CheckWave(const CWaveView& wave) {
    FUZZ_CHECK(wave.Span() == WAVE_COLUMNS || wave.Span() == WAVE_SPAN_SHORT);
    // The next column survives a change to the short sweep until the next packet.
    FUZZ_CHECK(wave.NextCol() >= -1 && wave.NextCol() <= WAVE_COLUMNS);
    FUZZ_CHECK(wave.ReadPos() >= 0 && wave.ReadPos() < RING_SIZE);
}

// The data folder and a debug-log block of this run's own, so parallel runs share nothing.
struct CDocPlace {
    CDocPlace() : block("/NX7B-fuzz-" + std::to_string(getpid())) {
        std::filesystem::create_directory(data);
        CDebugLog::Close();
        CDebugLog::SetChannel(block, root.Path() + "no-listener");
    }
    ~CDocPlace() {
        CDebugLog::Close();
        shm_unlink(block.c_str());
    }
    CFuzzFolder root;
    std::string data = root.Path() + "data/";
    std::string block;
};

std::vector<std::filesystem::path> FilesIn(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        FUZZ_CHECK(e.is_regular_file());
        files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What the frame does with a complete result: the history row and, when the rule keeps it,
// the data file, which must land in the data folder and hold the snapshot.
void KeepResult(CTenvraDoc& doc, const CDocPlace& place) {
    const std::vector<std::filesystem::path> before = FilesIn(place.data);
    if (!doc.DecideSave()) {
        return;
    }
    doc.AddHistoryRow(doc.ResultError());
    const int written = doc.WriteDataFile();
    FUZZ_CHECK(written >= -1 && written <= 1);
    std::vector<std::filesystem::path> files = FilesIn(place.data);
    // Without a name (the Save As dialog cancelled) nothing is written and 0 comes back.
    const bool named =
        doc.Pref().GetTimerMode() == 1 || doc.Pref().GetFilenameType() != FILENAME_FREE;
    FUZZ_CHECK(files.size() == before.size() + (written == 0 && named ? 1 : 0));
    for (const auto& e : std::filesystem::directory_iterator(place.root.Path())) {
        FUZZ_CHECK(e.path().filename() == "data");
    }
    if (files.size() == before.size()) {
        return;
    }
    std::sort(files.begin(), files.end());
    std::vector<std::filesystem::path> added;
    std::set_difference(files.begin(), files.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    FUZZ_CHECK(added.size() == 1);
    CDataFileContent c;
    std::string error;
    FUZZ_CHECK(ReadDataFile(added.front().string(), c, error));
    const std::int16_t* press = nullptr;
    const std::int16_t* osc = nullptr;
    doc.GetSnapshots(press, osc);
    FUZZ_CHECK(std::equal(c.press.begin(), c.press.end(), press));
    FUZZ_CHECK(std::equal(c.osc.begin(), c.osc.end(), osc));
    FUZZ_CHECK(c.sbp == doc.Result().GetSbp() && c.dbp == doc.Result().GetDbp() &&
               c.mbp == doc.Result().GetMbp() && c.store == doc.Result().GetStore());
}

void Transfer(CTenvraDoc& doc, CWaveView& wave, const CDocPlace& place, const std::uint8_t* packet,
              std::size_t n) {
    switch (PacketType(packet, n)) {
    case PKT_LIVE: {
        std::memset(doc.m_livePacket, 0, PACKET_SIZE);
        std::memcpy(doc.m_livePacket, packet, n);
        doc.m_liveLength = n;
        int r = doc.ParseWavePacket();
        FUZZ_CHECK(r >= -1 && r <= 1);
        FUZZ_CHECK(doc.WritePos() >= 0 && doc.WritePos() < RING_SIZE);
        FUZZ_CHECK(doc.PacketPos() >= 0 && doc.PacketPos() < RING_SIZE);
        FUZZ_CHECK(doc.PacketSamples() >= 0 && doc.PacketSamples() <= LIVE_MAX_PAIRS);
        if (r == -1 || !doc.LiveEnabled()) {
            break;
        }
        if (doc.GetPhase() == PHASE_RESULT) {
            // Live data while the result shows: back to the sweep.
            wave.ResetSweep();
            doc.SetPhase(PHASE_IDLE);
            doc.SetDrawMode(0);
        }
        wave.OnNewData();
        CheckWave(wave);
        break;
    }
    case PKT_RESULT_A:
    case PKT_RESULT_B:
    case PKT_RESULT_C:
        if (PlaceResultPart(packet, n, doc.m_resultBlock) == RESULT_PART_COMPLETE) {
            FUZZ_CHECK(doc.TakeResult() == 0);
            doc.MarkRecordEnd();
            doc.SetDrawMode(1);
            doc.SetPhase(PHASE_RESULT);
            wave.ResetSweep();
            std::string stamp = doc.ResultStampText();
            // 17 characters; a stamp byte from 0x80 up takes two in UTF-8.
            FUZZ_CHECK(stamp.empty() || (stamp.size() >= 17 && stamp.size() <= 29));
            KeepResult(doc, place);
        }
        break;
    case PKT_ANIMAL:
        std::memset(doc.m_animalPacket, 0, PACKET_SIZE);
        std::memcpy(doc.m_animalPacket, packet, n);
        doc.m_animalLength = n;
        doc.DecodeAnimalPacket();
        break;
    case PKT_DEV_VER:
        doc.SetDeviceVersion(DecodeVersionPacket(packet, n));
        doc.SetVersionRead(1);
        break;
    default:
        break;
    }
}

void FrameCall(CTenvraDoc& doc, CWaveView& wave, CManualClock& clock, CFuzzInput& in,
               std::uint8_t item) {
    switch (item & 0x0F) {
    case 0: {
        std::uint8_t wire[DEVICE_STATUS_SIZE] = {};
        in.Take(wire, sizeof wire);
        std::uint8_t record[DEVICE_STATUS_SIZE];
        StatusRecordFromWire(wire, record);
        doc.StoreStatus(record);
        (void)doc.Temperature();
        (void)doc.BelowSetPoint();
        break;
    }
    case 1: {
        // The document hands back what it would send; the monitor reads the same texts.
        doc.BuildAnimalPacket();
        FUZZ_CHECK(PacketType(doc.m_animalPacket, PACKET_SIZE) == PKT_ANIMAL);
        doc.m_animalLength = PACKET_SIZE;
        AnimalInfo sent =
            DecodeAnimalPacket(doc.m_animalPacket, PACKET_SIZE, doc.LongAnimalNumbers());
        doc.DecodeAnimalPacket();
        AnimalInfo again =
            DecodeAnimalPacket(doc.m_animalPacket, PACKET_SIZE, doc.LongAnimalNumbers());
        doc.BuildAnimalPacket();
        AnimalInfo rebuilt =
            DecodeAnimalPacket(doc.m_animalPacket, PACKET_SIZE, doc.LongAnimalNumbers());
        FUZZ_CHECK(again.animalNo == sent.animalNo && rebuilt.animalNo == sent.animalNo);
        FUZZ_CHECK(rebuilt.comment == sent.comment && rebuilt.weight == sent.weight);
        break;
    }
    case 2:
        doc.ClearLive();
        break;
    case 3:
        doc.SetResync(true);
        break;
    case 4:
        doc.SetLiveEnabled(in.Byte() & 1);
        break;
    case 5:
        clock.Advance(in.Byte());
        break;
    case 6: {
        std::int16_t ids[4];
        FUZZ_CHECK(doc.CopyDeviceIds(ids, 4) <= 4);
        doc.MarkRecordStart();
        break;
    }
    case 7:
        doc.SetDrawMode(in.Byte());
        break;
    case 8:
        wave.ToggleSpan();
        break;
    case 9: {
        std::uint8_t c[7] = {};
        in.Take(c, sizeof c);
        doc.Pref().SetPressColor(static_cast<COLORREF>(c[0] | c[1] << 8 | c[2] << 16));
        doc.Pref().SetWaveColor(static_cast<COLORREF>(c[3] | c[4] << 8 | c[5] << 16));
        doc.Pref().SetBackColor(c[6] & 1 ? 0x000000 : 0xFFFFFF);
        doc.Pref().SetPressWidth(c[6] >> 1 & 1);
        doc.Pref().SetWaveWidth(c[6] >> 2 & 1);
        wave.RebuildPens();
        break;
    }
    case 10:
        wave.resize(kPaneSizes[in.Byte() % std::size(kPaneSizes)]);
        break;
    case 11: {
        // What the user sees: the pane painted as on the screen.
        QImage shown(wave.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        wave.render(&shown);
        break;
    }
    case 12:
        // A full repaint takes the pane's size; an empty pane keeps the picture it had.
        wave.Redraw();
        FUZZ_CHECK(wave.size().isEmpty() || wave.Image().size() == wave.size());
        break;
    default:
        wave.ResetSweep();
        break;
    }
    CheckWave(wave);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CDocPlace place;
    place.root.Empty();
    std::filesystem::create_directory(place.data);
    CFuzzInput in(data, size);
    CMemoryProfile profile;
    CManualClock clock(1700000000);
    CScriptedPrompt prompt;
    Application();
    CTenvraDoc doc(profile, clock, prompt, place.root.Path());
    CWaveView wave(doc, nullptr);
    CQuietFrame frame(wave);
    doc.SetFrame(&frame);
    doc.Pref().SetDataFolder(place.data);
    const std::uint8_t settings = in.Byte();
    doc.Pref().SetOutputFile(settings & 0x03);
    doc.Pref().SetFilenameType((settings >> 2) % 3);
    doc.Pref().SetTimerMode((settings >> 4) & 1);
    wave.resize(kPaneSizes[settings >> 5]);

    while (!in.Empty()) {
        const std::uint8_t item = in.Byte();
        if (item < 0x80) {
            std::uint8_t packet[PACKET_SIZE] = {};
            std::size_t n = in.Take(packet, std::min<std::size_t>(item, PACKET_SIZE));
            Transfer(doc, wave, place, packet, n);
        } else {
            FrameCall(doc, wave, clock, in, item);
        }
    }
    return 0;
}
