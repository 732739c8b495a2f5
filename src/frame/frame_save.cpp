// A kept result's data file, off the user-interface thread: made here from the document,
// written on the writer thread, and shown when written (the history row, then "Saved as"
// or the error box), in the order the results came. A file that cannot be written stays
// in memory and may be saved elsewhere as often as needed, until the next kept result takes
// its place; a close waits for the files under way.
#include "data/result_file.h"
#include "data/tenvra_doc.h"
#include "frame/frame_texts.h"
#include "frame/main_frame.h"
#include "platform/paths.h"
#include "platform/prompt.h"
#include "platform/timers.h"
#include "views/history_view.h"

namespace {

// Why a kept result has no data file, for its history row.
std::string NoFileReason(const CResultFile& file) {
    if (file.path.empty()) {
        return kNoFileCancelled;
    }
    if (file.bytes.empty()) {
        return kNoFileNotStored;
    }
    return WriteErrorText(file);
}

} // namespace

void CMainFrame::QueueResultFile(const std::shared_ptr<CStudyMeasurement>& studyRow) {
    auto file = std::make_shared<CResultFile>();
    m_doc.PrepareDataFile(*file); // may ask for a name in Save As
    // The work owns what it writes: it never reaches back for the frame.
    m_writer.Post([file] { WriteResultFile(*file); },
                  [this, file, studyRow] { ShowSavedResult(file, studyRow); });
}

LRESULT CMainFrame::OnWriterDone(WPARAM, LPARAM) {
    m_writer.RunFinished();
    if (m_bCloseWaiting && !m_bAskingCloseWait && m_writer.Outstanding() == 0) {
        // Every file is written and its outcome shown: the close goes on.
        m_bCloseWaiting = false;
        m_pTimers->KillTimer(TIMER_CLOSE_WAIT);
        close();
    }
    return 0;
}

void CMainFrame::ShowSavedResult(const std::shared_ptr<CResultFile>& file,
                                 const std::shared_ptr<CStudyMeasurement>& studyRow) {
    m_pHistoryRow = studyRow; // the session record takes the study row's ids
    AddHistory(file->historyError, file->history);
    m_pHistoryRow.reset();
    const int row = m_pHistoryView->RowCount() - 1;
    m_doc.FinishDataFile(*file);
    m_pKeptFile = file;
    m_nKeptRow = row;
    if (studyRow) {
        // The row says what is on disk: the file's name and hash, or that none was written.
        RecordStudyRow(studyRow, file->saved);
    }
    if (file->written) {
        NoteDataFile(row, file->saved);
        ShowStatusMessage(SavedAsText(file->saved));
        return;
    }
    m_pHistoryView->SetNoFile(row, true, NoFileReason(*file));
    if (!file->path.empty() && !file->bytes.empty()) {
        OfferSaveElsewhere(file, row);
    }
}

void CMainFrame::OfferSaveElsewhere(const std::shared_ptr<CResultFile>& file, int row) {
    const std::string text = WriteErrorText(*file);
    while (m_prompt.MessageBox(text, kProgramCaption, MB_SAVEASOK | MB_ICONEXCLAMATION) ==
           IDSAVEAS) {
        if (QueueSaveAs(file, row)) {
            return; // its outcome comes as that of a file of its own
        }
    }
}

bool CMainFrame::QueueSaveAs(const std::shared_ptr<CResultFile>& file, int row) {
    const std::string& path = file->path;
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    const std::string suffix =
        dot != std::string::npos && (slash == std::string::npos || dot > slash)
            ? path.substr(dot + 1)
            : std::string();
    CFileRequest request{"Save As", path.empty() ? m_doc.Pref().GetDataFolder() : path, "", suffix};
    const std::optional<std::string> chosen = m_prompt.SaveAs(request);
    if (!chosen || chosen->empty()) {
        return false;
    }
    auto copy = std::make_shared<CResultFile>(*file);
    copy->path = *chosen;
    copy->userChose = true; // Save As has asked before replacing a file
    m_writer.Post([copy] { WriteResultFile(*copy); },
                  [this, copy, row] { ShowSavedCopy(copy, row); });
    return true;
}

void CMainFrame::ShowSavedCopy(const std::shared_ptr<CResultFile>& copy, int row) {
    if (!copy->written) {
        OfferSaveElsewhere(copy, row);
        return;
    }
    ShowStatusMessage(SavedAsText(copy->saved));
    if (row >= 0 && row < m_pHistoryView->RowCount()) {
        m_pHistoryView->SetNoFile(row, false, std::string());
        NoteDataFile(row, copy->saved);
        RecordSavedFile(row, copy->saved);
    }
}

void CMainFrame::OnSaveResultAs() {
    if (m_pKeptFile != nullptr && !m_pKeptFile->bytes.empty()) {
        QueueSaveAs(m_pKeptFile, m_nKeptRow);
    }
}

bool CMainFrame::WritesHoldClose() {
    if (m_bDestroyed || m_bCloseGaveUp || m_writer.Outstanding() == 0) {
        return false;
    }
    if (!m_bCloseWaiting) {
        m_bCloseWaiting = true;
        ShowStatusMessage(kWaitingForWrites);
        m_pTimers->SetTimer(TIMER_CLOSE_WAIT, TIMER_CLOSE_WAIT_MS);
    }
    return true;
}

void CMainFrame::OnCloseWaitTimer() {
    m_pTimers->KillTimer(TIMER_CLOSE_WAIT);
    if (!m_bCloseWaiting || m_writer.Idle()) {
        // Written; what is left is being shown to the user (an error box, say).
        return;
    }
    m_bAskingCloseWait = true;
    const int answer =
        m_prompt.MessageBox(kDiskNotAnswering, kProgramCaption, MB_YESNO | MB_ICONEXCLAMATION);
    m_bAskingCloseWait = false;
    if (!m_bCloseWaiting) {
        return;
    }
    if (m_writer.Outstanding() == 0 || answer != IDYES) {
        // Written while the box was open, or the user will not wait any longer.
        m_bCloseGaveUp = m_writer.Outstanding() != 0;
        m_bCloseWaiting = false;
        close();
        return;
    }
    m_pTimers->SetTimer(TIMER_CLOSE_WAIT, TIMER_CLOSE_WAIT_MS);
}
