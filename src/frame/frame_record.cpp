// The study record: each result the program takes, kept or not, written to the store on the
// study writer thread after its data file, with the file's hash; exclusions and new sets as
// events; the day's rows of this monitor brought back at start and when a copy binds to a
// monitor; the user told once in a box when the store cannot be written, the rows waiting
// in the outbox until it can.
#include <QString>

#include "data/monitor_text.h"
#include "data/tenvra_doc.h"
#include "frame/frame_texts.h"
#include "frame/main_frame.h"
#include "platform/prompt.h"
#include "platform/timers.h"
#include "platform/wall_clock.h"
#include "study/sha256.h"
#include "study/study_files.h"
#include "study/study_identity.h"
#include "study/study_paths.h"
#include "study/study_recorder.h"
#include "study/study_session.h"
#include "study/study_time.h"
#include "views/history_view.h"
#include "views/reason_dlg.h"
#include "views/statistics_window.h"

namespace {

constexpr const char* kStoreCaption = "Study Record";

} // namespace

void CMainFrame::StartStudyRecord() {
    if (m_ctx.studyStore.empty()) {
        return;
    }
    m_strHost = HostName();
    m_strUser = OsUserName();
    m_pRecorder =
        std::make_shared<CStudyRecorder>(m_ctx.studyStore, StudyOutboxPath(m_ctx.studyStore));
    // Rows a previous run left in the outbox go first.
    auto recorder = m_pRecorder;
    auto outcome = std::make_shared<CRecordOutcome>();
    m_studyWriter.Post([recorder, outcome] { *outcome = recorder->Start(); },
                       [this, outcome] { ShowStoreOutcome(*outcome); });
    if (m_ctx.boundDevId >= 0) {
        RestoreStudyDay(m_ctx.boundDevId + 1);
    }
}

LRESULT CMainFrame::OnStudyDone(WPARAM, LPARAM) {
    m_studyWriter.RunFinished();
    // A row is in the store: the lab server gets it now rather than at the sender's next look.
    WakeLabSender();
    return 0;
}

bool CMainFrame::IsRecording() const {
    return m_nDevState == DEV_STATE_PRESS || m_nDevState == DEV_STATE_RECORD ||
           m_doc.GetPhase() == PHASE_RECORDING;
}

std::shared_ptr<CStudyMeasurement> CMainFrame::MakeStudyRow(bool kept) {
    auto row = std::make_shared<CStudyMeasurement>();
    CStudyMeasurement& m = *row;
    m.id = NewRecordId();
    m.host = m_strHost;
    m.user = m_strUser;
    m.device = m_doc.m_devId + 1;
    m.deviceVersion = m_doc.DeviceVersion();
    const std::int64_t now = m_ctx.clock->Now();
    m.utcMs = now * 1000;
    m.utcOffsetMin = UtcOffsetMinutes(now);
    m.stamp = m_doc.ResultStamp();
    m.animal = m_doc.Pref().GetIdNo();
    m.study = m_doc.Pref().GetStudyNo();
    m.weight = m_doc.Pref().GetWeight();
    m.sexAge = m_doc.Pref().GetSexAge();
    m.comment = m_doc.Pref().GetComment();
    m.error = m_doc.ResultError();
    // The values as the history shows them: an error hides the pressures, the monitor's
    // DBP switch MBP and DBP.
    if (m.error == 0) {
        m.sbp = m_doc.ResultSBP();
        if (m_doc.DbpEnabled() != 0) {
            m.mbp = m_doc.ResultMBP();
            m.dbp = m_doc.ResultDBP();
        }
    }
    m.rate = m_doc.ResultRate() < 0 ? STUDY_NO_VALUE : m_doc.ResultRate();
    m.number = m_doc.ResultNumber() + 1;
    m.kept = kept;
    // The set the result belongs to, as the statistics count sets: "New set", or another
    // animal, starts one. A result not kept only names the set it would join.
    const bool starts = m_bNewSetPending || m_strSetId.empty() || m.animal != m_strSetAnimal;
    if (!kept) {
        m.setId = m_bNewSetPending || !starts ? m_strSetId : NewRecordId();
        return row;
    }
    if (starts) {
        if (!m_bNewSetPending) {
            m_strSetId = NewRecordId();
        }
        m_bNewSetPending = false;
        m_nSetKept = 0;
    }
    m_strSetAnimal = m.animal;
    m.setId = m_strSetId;
    m.preliminary = m_nSetKept < PreliminaryCount();
    m_nSetKept += 1;
    return row;
}

void CMainFrame::RecordStudyRow(const std::shared_ptr<CStudyMeasurement>& row,
                                const std::string& dataFile) {
    if (!m_pRecorder || !row) {
        return;
    }
    auto recorder = m_pRecorder;
    auto outcome = std::make_shared<CRecordOutcome>();
    m_studyWriter.Post(
        [recorder, row, dataFile, outcome] {
            // After the data file: the row says what is on disk, with its hash.
            if (!dataFile.empty()) {
                std::string hex;
                int error = 0;
                if (Sha256File(dataFile, hex, error)) {
                    row->saved = true;
                    row->dataFile = dataFile; // bytes: the store keeps them exactly
                    row->dataSha256 = hex;
                }
            }
            *outcome = recorder->RecordMeasurement(*row);
        },
        [this, outcome] { ShowStoreOutcome(*outcome); });
}

CStudyEvent CMainFrame::MakeStudyEvent(const char* kind, const std::string& target,
                                      const std::string& study, const std::string& reason) {
    CStudyEvent e;
    e.id = NewRecordId();
    e.host = m_strHost;
    e.user = m_strUser;
    e.device = m_doc.m_devId + 1;
    const std::int64_t now = m_ctx.clock->Now();
    e.utcMs = now * 1000;
    e.utcOffsetMin = UtcOffsetMinutes(now);
    e.kind = kind;
    e.study = study;
    e.target = target;
    e.reason = reason;
    return e;
}

void CMainFrame::RecordStudyEvent(const char* kind, const std::string& target,
                                  const std::string& study, const std::string& reason) {
    if (!m_pRecorder) {
        return;
    }
    const CStudyEvent e = MakeStudyEvent(kind, target, study, reason);
    auto recorder = m_pRecorder;
    auto outcome = std::make_shared<CRecordOutcome>();
    m_studyWriter.Post([recorder, e, outcome] { *outcome = recorder->RecordEvent(e); },
                       [this, outcome] { ShowStoreOutcome(*outcome); });
}

void CMainFrame::RecordSavedFile(int row, const std::string& dataFile) {
    if (!m_pRecorder || row < 0 || static_cast<std::size_t>(row) >= m_session.Count() ||
        dataFile.empty()) {
        return;
    }
    const CSessionRecord& record = m_session.Record(static_cast<std::size_t>(row));
    if (record.id.empty()) {
        return; // a row restored without its id, or made before the store was
    }
    auto e = std::make_shared<CStudyEvent>(
        MakeStudyEvent(STUDY_EVENT_FILE_SAVED, record.id, record.study, ""));
    auto recorder = m_pRecorder;
    auto outcome = std::make_shared<CRecordOutcome>();
    m_studyWriter.Post(
        [recorder, e, dataFile, outcome] {
            // The file as written: a file that cannot be read back is not said to exist.
            std::string hex;
            int error = 0;
            if (Sha256File(dataFile, hex, error)) {
                e->value = SavedFileValue(hex, dataFile);
                *outcome = recorder->RecordEvent(*e);
            } else {
                outcome->waiting = recorder->Waiting();
            }
        },
        [this, outcome] { ShowStoreOutcome(*outcome); });
}

void CMainFrame::ShowStoreOutcome(const CRecordOutcome& outcome) {
    const bool waited = m_nStudyWaiting != 0;
    m_nStudyWaiting = outcome.waiting;
    if (!outcome.problem.empty()) {
        ShowStatusMessage(outcome.problem);
        // Once in a box until the store works again; a store moved aside is always told.
        if (!m_bStoreBoxShown || !outcome.movedAside.empty()) {
            m_bStoreBoxShown = outcome.waiting != 0;
            m_prompt.MessageBox(outcome.problem, kStoreCaption, MB_OK | MB_ICONEXCLAMATION);
        }
    } else if (outcome.waiting == 0) {
        m_bStoreBoxShown = false;
        if (waited) {
            ShowStatusMessage(
                "The study record is written again: the results that waited are in it.");
        }
    }
    if (outcome.waiting != 0) {
        m_pTimers->SetTimer(TIMER_STORE_RETRY, TIMER_STORE_RETRY_MS);
    } else {
        m_pTimers->KillTimer(TIMER_STORE_RETRY);
    }
}

void CMainFrame::OnStoreRetry() {
    if (!m_pRecorder || m_nStudyWaiting == 0 || m_studyWriter.Outstanding() != 0) {
        return;
    }
    auto recorder = m_pRecorder;
    auto outcome = std::make_shared<CRecordOutcome>();
    m_studyWriter.Post([recorder, outcome] { *outcome = recorder->Retry(); },
                       [this, outcome] { ShowStoreOutcome(*outcome); });
}

void CMainFrame::RestoreStudyDay(int device) {
    if (!m_pRecorder || device <= 0 || m_nRestoredDevice != 0 || m_session.Count() != 0) {
        return;
    }
    m_nRestoredDevice = device;
    std::int64_t from = 0;
    std::int64_t to = 0;
    LocalDayRange(m_ctx.clock->Now(), from, to);
    auto recorder = m_pRecorder;
    auto rows = std::make_shared<CStudyRows>();
    auto result = std::make_shared<CStoreResult>();
    const std::string host = m_strHost;
    // Read on the writer thread, after the outbox of a previous run: nothing it held is missed.
    m_studyWriter.Post([recorder, rows, result, host, device, from,
                        to] { *result = recorder->ReadMonitorRows(host, device, from, to, *rows); },
                       [this, rows, result, device] {
                           ApplyRestoredDay(*rows, device);
                           if (!result->Ok()) {
                               ShowStatusMessage(result->message);
                           }
                       });
}

void CMainFrame::ApplyRestoredDay(const CStudyRows& rows, int device) {
    // A result taken meanwhile keeps its place: nothing is put before it.
    if (m_session.Count() != 0 || device != m_doc.m_devId + 1) {
        return;
    }
    const CRestoredDay day = RestoreDay(rows);
    for (const CRestoredRow& r : day.rows) {
        // As shown when taken: the row holds no value the history did not show.
        const CHistoryRow shown = MakeHistoryRow(r.error, r.history, true);
        m_pHistoryView->AddShownRow(shown);
        CSessionRecord s = r.session;
        s.rate = shown.rate < 0 ? SESSION_NOT_SHOWN : shown.rate;
        s.sbp = shown.sbp < 0 ? SESSION_NOT_SHOWN : shown.sbp;
        s.mbp = shown.mbp < 0 ? SESSION_NOT_SHOWN : shown.mbp;
        s.dbp = shown.dbp < 0 ? SESSION_NOT_SHOWN : shown.dbp;
        m_session.Append(s);
        // A kept result whose file was never written shows so, as it did before the restart.
        if (s.dataFile.empty()) {
            m_pHistoryView->SetNoFile(static_cast<int>(m_session.Count()) - 1, true,
                                      kNoFileRestored);
        }
        if (r.excluded) {
            m_pHistoryView->ShowExcluded(static_cast<int>(m_session.Count()) - 1, true);
        }
    }
    if (!day.rows.empty()) {
        const CSessionRecord& last = day.rows.back().session;
        m_strSetId = last.setId;
        m_strSetAnimal = last.animal;
        m_nSetKept =
            static_cast<int>(m_session.Count() - m_session.SetStart(m_session.Count() - 1));
    }
    if (day.newSetPending) {
        m_session.StartNewSet();
        m_strSetId = day.pendingSetId;
        m_bNewSetPending = true;
        m_nSetKept = 0;
    }
    RefreshStatistics();
    if (!day.rows.empty()) {
        ShowStatusMessage(
            QString::asprintf("%zu measurements of today restored from the study record",
                              day.rows.size())
                .toStdString());
    }
}

void CMainFrame::OnExcludeRow(int row, bool excluded) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_session.Count()) {
        return;
    }
    const CSessionRecord& record = m_session.Record(static_cast<std::size_t>(row));
    std::string reason;
    if (!record.id.empty()) {
        const QString what = QString("Measurement %1, %2")
                                 .arg(m_pHistoryView->CellText(row, 0))
                                 .arg(m_pHistoryView->CellText(row, 5));
        CReasonDlg dlg(excluded, what, this);
        if (m_prompt.RunModal(dlg) != IDOK) {
            m_pHistoryView->ShowExcluded(row, !excluded); // cancelled: as it was
            return;
        }
        reason = dlg.Reason().toStdString();
    }
    m_session.SetExcluded(static_cast<std::size_t>(row), excluded);
    RefreshStatistics();
    if (!record.id.empty()) {
        RecordStudyEvent(excluded ? STUDY_EVENT_EXCLUDE : STUDY_EVENT_INCLUDE, record.id,
                         record.study, reason);
    }
}

void CMainFrame::OnNewSet() {
    m_session.StartNewSet();
    if (m_pRecorder) {
        m_strSetId = NewRecordId();
        m_bNewSetPending = true;
        m_nSetKept = 0;
        RecordStudyEvent(STUDY_EVENT_NEW_SET, m_strSetId, m_doc.Pref().GetStudyNo(), "");
    }
    RefreshStatistics();
}
