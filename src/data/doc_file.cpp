// The document's data-file operations: whether to keep a result, its file name, the file
// itself and the history row that goes with it.
#include <cstring>

#include "data/data_file.h"
#include "data/doc_frame.h"
#include "data/file_names.h"
#include "data/monitor_text.h"
#include "data/result_file.h"
#include "data/tenvra_doc.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "platform/prompt.h"

// PrepareDataFile copies RING_SIZE samples into arrays of DATA_FILE_SAMPLES and reads
// DATA_PULSE_MARKS marks from the result; sizes that drift apart would run past an array.
static_assert(DATA_FILE_SAMPLES == RING_SIZE);
static_assert(DATA_PULSE_MARKS <= PULSE_MARKS_SIZE);

// Any setting other than the three named ones leads to the question, and an answer other than Yes
// means the result is not kept.
bool CTenvraDoc::DecideSave() {
    switch (m_pref->GetOutputFile()) {
    case OUTPUT_ALWAYS:
        return true;
    case OUTPUT_NO_ERROR:
        return m_result->GetError() == 0;
    case OUTPUT_NEVER:
        return false;
    default:
        return m_prompt.MessageBox("Save to File?", "File", MB_YESNO) == IDYES;
    }
}

std::string CTenvraDoc::MakeFileName() {
    bool userChose = false;
    return MakeFileName(userChose);
}

// Proposes a path from the result's stamp and the animal number, and asks the user when names are
// free. It also sets m_fileDate and m_fileTime, which PrepareDataFile puts into the header, so it
// has to run first. A cancelled dialog returns an empty path and leaves both fields as they were.
std::string CTenvraDoc::MakeFileName(bool& userChose) {
    userChose = false;
    const std::string stamp = m_result->GetStamp();
    const bool timerMode = m_pref->GetTimerMode() == 1;
    const int type = m_pref->GetFilenameType();
    const std::string animal = Utf8ToMonitor(m_pref->GetIdNo());
    std::string folder = m_pref->GetDataFolder();
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    std::string path = folder + DataFileName(stamp, animal, type, timerMode);
    // Timer Mode takes the proposed name even when names are free, so a scheduled recording does
    // not wait at a dialog.
    if (!timerMode && type == FILENAME_FREE) {
        CFileRequest request{"Save As", path, "", AnimalSuffix(animal)};
        std::optional<std::string> chosen = m_prompt.SaveAs(request);
        if (!chosen || chosen->empty()) {
            return std::string();
        }
        path = *chosen;
        userChose = true;
    }
    const std::string date = StampDate(stamp);
    const std::string time = StampTime(stamp);
    // Both texts are 8 characters long even for a short stamp, and are copied without a
    // terminator; the fields must not be larger than that.
    std::memcpy(m_fileDate, date.data(), sizeof m_fileDate);
    std::memcpy(m_fileTime, time.data(), sizeof m_fileTime);
    return path;
}

// Gathers everything the write needs without touching the disk. False has two meanings, which
// WriteDataFile tells apart by the path: empty when the user cancelled, set when the result's
// store byte is 0.
bool CTenvraDoc::PrepareDataFile(CResultFile& file) {
    file = CResultFile();
    // Filled in before the first return, so the history row is available even when no file comes
    // of it.
    file.historyError = m_result->GetError();
    file.history = HistoryRecord();
    file.path = MakeFileName(file.userChose);
    if (file.path.empty()) {
        return false;
    }
    const CMeasureResult& r = *m_result;
    CDataFileContent& c = file.content;
    c.date.assign(m_fileDate, sizeof m_fileDate);
    c.time.assign(m_fileTime, sizeof m_fileTime);
    c.animal = Utf8ToMonitor(m_pref->GetIdNo());
    c.study = Utf8ToMonitor(m_pref->GetStudyNo());
    c.weight = Utf8ToMonitor(m_pref->GetWeight());
    c.sexAge = Utf8ToMonitor(m_pref->GetSexAge());
    c.comment = Utf8ToMonitor(m_pref->GetComment());
    c.store = r.GetStore();
    c.extraByte = r.GetExtraByte();
    c.sbp = r.GetSbp();
    c.dbp = r.GetDbp();
    c.mbp = r.GetMbp();
    c.mark1 = r.GetMark1();
    c.mark2 = r.GetMark2();
    c.extra = r.GetExtra();
    std::copy(r.GetPulseMarks(), r.GetPulseMarks() + DATA_PULSE_MARKS, c.pulseMarks.begin());
    // Returning here leaves file.bytes empty, which FinishDataFile takes as nothing to write.
    if (c.store == 0) {
        return false;
    }
    // The snapshot taken with the result: live packets that arrived while the user was
    // asked whether to save have changed the rings since.
    std::copy(m_snapPress, m_snapPress + RING_SIZE, c.press.begin());
    std::copy(m_snapOsc, m_snapOsc + RING_SIZE, c.osc.begin());
    file.bytes = BuildDataFile(c);
    return true;
}

// Takes over the outcome that WriteResultFile left in file, so it belongs after that call. Returns
// 1 when there were bytes to write but they were not written, else 0; telling the user is left to
// the caller.
int CTenvraDoc::FinishDataFile(const CResultFile& file) {
    m_lastDataFile = file.saved;
    m_nLastWriteError = file.error;
    if (file.bytes.empty()) {
        return 0;
    }
    if (!file.written) {
        CDebugLog::Write('N', 'P', "Doc->WriteDataFile: %s: %s", file.path.c_str(),
                         SystemErrorText(file.error).c_str());
        return 1;
    }
    return 0;
}

// Runs prepare, write and finish in one go. Returns 0 when saved or cancelled, 1 when the write
// failed, and -1 when the store byte is 0.
int CTenvraDoc::WriteDataFile() {
    CResultFile file;
    if (!PrepareDataFile(file)) {
        m_lastDataFile.clear();
        return file.path.empty() ? 0 : -1;
    }
    WriteResultFile(file);
    if (FinishDataFile(file) != 0) {
        m_prompt.MessageBox(WriteErrorText(file), "Tenvra7BU", MB_OK);
        return 1;
    }
    if (m_frame) {
        m_frame->ShowStatusMessage(SavedAsText(file.saved));
    }
    return 0;
}

// The pressures here are in mmHg, from ResultSBP and its siblings, while the data file takes the
// result's own counts of 0.5 mmHg: 240 in the file stands for 120 mmHg.
CHistoryRecord CTenvraDoc::HistoryRecord() const {
    CHistoryRecord record;
    record.number = static_cast<std::uint32_t>(m_result->GetNumber() + 1);
    record.rate = m_result->GetRate();
    record.sbp = ResultSBP();
    record.mbp = ResultMBP();
    record.dbp = ResultDBP();
    record.time = m_result->GetStamp();
    return record;
}

void CTenvraDoc::AddHistoryRow(int error) {
    if (m_frame) {
        m_frame->AddHistory(error, HistoryRecord());
    }
}
