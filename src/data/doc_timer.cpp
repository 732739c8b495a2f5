// The document's Timer Mode operations, over its schedule and the wall clock.
#include "data/doc_frame.h"
#include "data/tenvra_doc.h"
#include "platform/wall_clock.h"

// At least one second left goes to the frame as its countdown. Less than that ends the run: the
// schedule is disarmed and its start reset, whether or not a frame is there to show the message.
void CTenvraDoc::ScheduleNext() {
    if (m_pref->GetTimerMode() != 1) {
        return;
    }
    int seconds = m_timer->SecondsToNext();
    if (seconds >= 1) {
        if (m_frame) {
            m_frame->SetNextRecordSeconds(seconds);
        }
        return;
    }
    if (m_frame) {
        m_frame->ShowStatusMessage("Complete Timer Mode recording.");
    }
    StopTimerRun();
    m_timer->ResetStart();
}

// At or past the time counts as due, so a late check does not miss it.
bool CTenvraDoc::IsTimerDue() const {
    return m_clock.Now() >= m_timer->GetNextTime();
}

void CTenvraDoc::StopTimerRun() {
    m_timer->SetArmed(false);
}

void CTenvraDoc::GetTimerList(TimerList& out) const {
    m_timer->GetList(out);
}

void CTenvraDoc::SetTimerList(const TimerList& values) {
    m_timer->SetList(values);
}

// The list takes effect before it is written, and stays in effect if writing fails.
int CTenvraDoc::SaveTimerList(const TimerList& values, const std::string& path) {
    m_timer->SetList(values);
    return m_timer->WriteTimerFile(path);
}

// Fills out from the schedule whatever the read returned, so check the result too.
int CTenvraDoc::LoadTimerList(const std::string& path, TimerList& out) {
    int result = m_timer->ReadTimerFile(path);
    GetTimerList(out);
    return result;
}
