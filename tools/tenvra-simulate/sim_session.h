#pragma once
// One simulated monitor in virtual time, its IN stream fed into a measurement document as
// the reader thread and the frame would feed it: live packets decoded into the rings, the
// result block assembled from its three parts and taken, the version and animal packets
// decoded. What the document holds afterwards is what the program would show and save.
#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "data/doc_frame.h"
#include "data/tenvra_doc.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "platform/wall_clock.h"
#include "sim/sim_backend.h"

struct CSimSessionParams {
    ESimAnimal animal = ESimAnimal::Mouse;
    std::uint64_t seed = 1;
    double sbp = 0;              // mmHg; 0 = the animal type's default
    double dbp = 0;              // mmHg; 0 = the animal type's default
    double heartRate = 0;        // beats per minute; 0 = the animal type's default
    std::int64_t clockStart = 0; // the monitor's clock (SimClockSeconds); 0 = 2026-01-05 09:00
    std::string dataFolder;      // with its trailing "/"; where data files go
};

class CSimSession {
public:
    explicit CSimSession(const CSimSessionParams& params);
    ~CSimSession();
    CSimSession(const CSimSession&) = delete;
    CSimSession& operator=(const CSimSession&) = delete;

    // Presses START in View and runs until the document has taken the result. False, with
    // the reason, when the monitor does not get there.
    bool Measure(std::string& error);
    // Lets virtual time pass; the live stream goes on into the document.
    void Idle(int ms);

    // Keeps the measurement as the program would (the "Create Datafile" setting is Always):
    // the history row, then the data file. The file's full path, or empty with the reason.
    std::string Save(std::string& error);

    CTenvraDoc& Doc() { return *m_doc; }
    CSimMonitor& Monitor() { return *m_monitor; }
    CScriptedPrompt& Prompt() { return m_prompt; }

    // What the document told its frame.
    const std::vector<CHistoryRecord>& History() const { return m_frame.history; }
    const std::vector<std::string>& Messages() const { return m_frame.messages; }

private:
    struct CFrame : IDocFrame {
        void ReportPulseRate(std::int16_t) override {}
        void ReportSense(int) override {}
        void ReportError(int) override {}
        void ResetWave() override {}
        void InvalidateInformation() override {}
        void AddHistory(int, const CHistoryRecord& record) override { history.push_back(record); }
        void ShowStatusMessage(const std::string& text) override { messages.push_back(text); }
        void SetNextRecordSeconds(int) override {}
        std::vector<CHistoryRecord> history;
        std::vector<std::string> messages;
    };

    bool Pump(); // every packet due now into the document; true when a result was taken
    bool Command(int code);

    CVirtualSimClock m_clock;
    CSimBackend m_backend{m_clock};
    CSimMonitor* m_monitor = nullptr;
    std::unique_ptr<IUsbHandle> m_handle;
    CMemoryProfile m_profile;
    CManualClock m_wallClock;
    CScriptedPrompt m_prompt;
    CFrame m_frame;
    std::unique_ptr<CTenvraDoc> m_doc;
};
