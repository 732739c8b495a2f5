// Renders each pane offscreen from simulated recordings into PNG files, for a person to look
// at: render_panes [--dark] OUTDIR (--dark: the Fusion style with a dark palette). Not a
// test; nothing here decides whether a picture is right.
#include <QApplication>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mman.h>

#include "common/dark_palette.h"
#include "data/osc_analysis.h"
#include "platform/debug_log.h"
#include "platform/ids.h"
#include "sim_session.h"
#include "views/history_view.h"
#include "views/information_view.h"
#include "views/pane_host.h"
#include "views/result_view.h"
#include "views/wave_view.h"

namespace {

// Set once in main before any picture is made; Save reads it for the folder of each PNG, which
// must already exist by then.
std::string g_out;

// The name comes without its ending: "history" becomes OUTDIR/history.png. A picture that cannot
// be written ends the whole run with status 1, so callers need no check. Each path goes to
// standard output once its file is written.
void Save(const QImage& image, const char* name) {
    const std::string path = g_out + "/" + name + ".png";
    if (!image.save(QString::fromStdString(path))) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::printf("%s\n", path.c_str());
}

void SaveWidget(QWidget& w, const char* name) {
    // At the screen's density (QT_SCALE_FACTOR=2 shows a high-density screen).
    const qreal ratio = w.devicePixelRatioF();
    // The image is sized in device pixels: a 1000 x 560 pane at ratio 2 gets 2000 x 1120. The
    // ratio set next lets the pane paint in its own units; without it the pane would fill only the
    // top left quarter.
    QImage image(w.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::magenta); // anything left unpainted shows
    w.render(&image);
    Save(image, name);
}

// Streams `samples` of a recording into doc as 14-pair live packets, the first a start
// packet, and has the wave pane draw each one.
void Replay(CTenvraDoc& doc, CWaveView& wave, const std::int16_t* press, const std::int16_t* osc,
            int samples) {
    // Each call counts from 0, so a second Replay on the same document opens with a start packet
    // again. The last packet goes out whole, so up to 13 samples beyond the number asked for may
    // be streamed.
    for (int n = 0; n < samples; n += LIVE_MAX_PAIRS) {
        const int pos = n % RING_SIZE;
        LivePacket p;
        // Tests n, not pos: after a wrap pos is 0 again, but that packet carries on the recording
        // and must not be marked as a start.
        p.positionWord = static_cast<std::uint16_t>(n == 0 ? LIVE_START_WORD : pos);
        // Cut short so that no packet runs across the ring's end: with 6 places left it carries 6
        // pairs, and the next one begins at position 0.
        p.pairs = std::min(LIVE_MAX_PAIRS, RING_SIZE - pos);
        p.heartRate = 600;
        for (int i = 0; i < p.pairs; ++i) {
            p.press[i] = press[(pos + i) % RING_SIZE];
            p.osc[i] = osc[(pos + i) % RING_SIZE];
        }
        std::uint8_t raw[PACKET_SIZE];
        EncodeLivePacket(p, raw);
        // Stands in for the receiving side: the encoded bytes and their length must both be in the
        // document before ParseWavePacket reads them. The pane draws only when the parse does not
        // return a negative value.
        std::memcpy(doc.m_livePacket, raw, sizeof raw);
        doc.m_liveLength = PACKET_SIZE;
        if (doc.ParseWavePacket() >= 0) {
            wave.OnNewData();
        }
        // The loop adds LIVE_MAX_PAIRS whatever was sent, so this takes back the unsent part:
        // after 6 pairs n changes by 6 - 14 = -8, then by +14, which is 6 in all. For a full
        // packet it adds 0.
        n += p.pairs - LIVE_MAX_PAIRS; // a short packet at the ring's end
    }
}

// A device whose state is whatever main last put in m_state, so the information pane can be
// pictured in each layout with no monitor attached.
class CState : public IDeviceStateSource {
public:
    int QueryDeviceState() override { return m_state; }
    int m_state = -1;
};

void Colours(CTenvraDoc& doc, bool black) {
    doc.Pref().SetBackColor(black ? RGB(0, 0, 0) : RGB(255, 255, 255));
}

// Prints the reason for a failed measurement under the given label and leaves it to main to end
// the run with status 1.
bool Measured(CSimSession& session, const char* what) {
    std::string error;
    if (!session.Measure(error)) {
        std::fprintf(stderr, "%s: %s\n", what, error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, since Qt picks its platform there. A platform
    // chosen by the caller is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--dark") {
        UseDarkFusion();
        // Drops the option so that OUTDIR is argv[1] with or without it: for "--dark out" argc
        // goes from 3 to 2. The usage check below relies on this.
        --argc;
        ++argv;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_panes [--dark] OUTDIR\n");
        return 2;
    }
    g_out = argv[1];
    std::filesystem::create_directories(g_out);
    const std::string folder = g_out + "/data/";
    std::filesystem::create_directories(folder);
    // The process id keeps runs at the same time from sharing a block; the same name is needed
    // again at the end to unlink it.
    const std::string logBlock = "/NX7B-render-" + std::to_string(getpid());
    CDebugLog::SetChannel(logBlock, folder + "no-listener");

    COscAnalysis analysis;
    for (ESimAnimal animal : {ESimAnimal::Mouse, ESimAnimal::Rat}) {
        const char* name = animal == ESimAnimal::Mouse ? "mouse" : "rat";
        CSimSessionParams params;
        params.animal = animal;
        params.seed = 11;
        params.dataFolder = folder;
        CSimSession session(params);
        CTenvraDoc& doc = session.Doc();
        if (!Measured(session, name)) {
            return 1;
        }
        const std::int16_t* press = nullptr;
        const std::int16_t* osc = nullptr;
        // Both pointers are used for the wave pictures further down, before the history loop
        // measures again on this session.
        doc.GetSnapshots(press, osc);

        // Gives four pictures over both animals: result-mouse, result-mouse-black, result-rat and
        // result-rat-black.
        for (bool black : {false, true}) {
            Colours(doc, black);
            CResultView result(doc, analysis, nullptr, nullptr);
            result.resize(1000, 560);
            result.Analyze();
            SaveWidget(result, (std::string("result-") + name + (black ? "-black" : "")).c_str());
        }
        // The loop above ends on black, and the information and history panes below use this same
        // document.
        Colours(doc, false);

        // The wave pane on a document of its own, fed the recording again packet by packet.
        if (animal == ESimAnimal::Mouse) {
            CMemoryProfile profile;
            CManualClock clock(1700000000);
            CScriptedPrompt prompt;
            for (bool black : {false, true}) {
                // A new document and pane for each background, so the second pass starts without
                // the samples of the first.
                CTenvraDoc live(profile, clock, prompt, folder);
                Colours(live, black);
                CWaveView wave(live, nullptr);
                wave.resize(1000, 560);
                Replay(live, wave, press, osc, 1200);
                Save(wave.Image(), black ? "wave-mid-black" : "wave-mid");
                Replay(live, wave, press, osc, 2044); // the sweep has just wrapped
                Save(wave.Image(), black ? "wave-wrapped-black" : "wave-wrapped");
                // No packet arrives between this picture and the one before, so a difference
                // between the two comes from the redraw and not from new data.
                wave.Redraw();
                Save(wave.Image(), black ? "wave-wrapped-repaint-black" : "wave-wrapped-repaint");
                wave.ToggleSpan();
                Replay(live, wave, press, osc, 1600);
                Save(wave.Image(), black ? "wave-short-black" : "wave-short");
            }

            // Declared before the pane that holds a pointer to it, so it is destroyed after the
            // pane.
            CState state;
            CInformationView info(doc, &state, nullptr, nullptr);
            info.resize(info.sizeHint());
            const struct {
                int state;
                const char* name;
            } layouts[] = {{-1, "info-nodevice"}, {2, "info-view"}, {4, "info-recording"},
                           {5, "info-result"}};
            for (const auto& l : layouts) {
                state.m_state = l.state;
                // Setting the plain field above tells the pane nothing, so it has to be
                // invalidated before its picture is taken.
                info.Invalidate();
                SaveWidget(info, l.name);
            }
            info.ShowPressure(143);
            info.ShowPulseRate(588, 4);
            SaveWidget(info, "info-updates");

            CHistoryView history(doc, nullptr);
            history.resize(192, 330);
            std::string error;
            // Four rows from three new measurements: the first pass saves the one made at the top
            // of the animal loop. The error is set before the third is measured, so that row
            // carries it.
            for (int i = 0; i < 4; ++i) {
                if (i > 0) {
                    if (i == 2) {
                        session.Monitor().SetNextResultError(16);
                    }
                    if (!Measured(session, name)) {
                        return 1;
                    }
                }
                // A failed save is only reported; the row is still added from the newest record in
                // the session's history.
                if (session.Save(error).empty()) {
                    std::fprintf(stderr, "save: %s\n", error.c_str());
                }
                history.AddRow(doc.ResultError(), session.History().back());
                // Taken inside the loop, while the failed result is still the document's current
                // one; the next pass measures again.
                if (i == 2) {
                    state.m_state = 5;
                    info.Invalidate();
                    SaveWidget(info, "info-result-error");
                }
            }
            doc.SetDbpEnabled(0);
            // A copy, so the new number does not touch the session's own history. It makes a fifth
            // row, added with the DBP switch off, unlike the four before it.
            CHistoryRecord last = session.History().back();
            last.number += 1;
            history.AddRow(0, last);
            SaveWidget(history, "history");
        }
    }
    CDebugLog::Close();
    shm_unlink(logBlock.c_str()); // a run leaves nothing under /dev/shm
    return 0;
}
