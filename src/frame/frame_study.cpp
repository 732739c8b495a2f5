// What the lab does with its numbers: the session's records kept beside the history rows,
// their export as CSV, the Statistics window, and saved recordings opened for review.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStringDecoder>
#include <QUrl>

#include "data/data_file.h"
#include "data/iso_date.h"
#include "data/monitor_text.h"
#include "data/tenvra_doc.h"
#include "frame/main_frame.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/prompt.h"
#include "study/lab_study_source.h"
#include "study/sqlite_store.h"
#include "study/study_record.h"
#include "study/study_store_source.h"
#include "views/history_view.h"
#include "views/picture_file.h"
#include "views/result_view.h"
#include "views/review_window.h"
#include "views/statistics_window.h"
#include "views/study_window.h"

namespace {

// A name the user typed in Save As is UTF-8 already; a generated one holds the monitor's
// 8-bit animal number.
std::string FileNameText(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The QString type matters here: the decoder returns a lazy object, and converting it to
    // QString is what runs the decoding. hasError() below tells nothing until that has happened.
    QString decoded = utf8(QByteArray::fromStdString(name));
    // One invalid sequence sends the whole name through MonitorToUtf8. A byte E9 followed by a
    // dot, for example, cannot be UTF-8, so that name is taken as the monitor's 8-bit text.
    return utf8.hasError() ? MonitorToUtf8(name) : decoded.toStdString();
}

} // namespace

// NoteDataFile finds a session record by its history row number, so records have to be appended in
// step with the rows. ShowSavedResult sets m_pHistoryRow just around its AddHistory call; when it
// is null, the record gets no study ids.
void CMainFrame::AddSessionRecord(int error, const CHistoryRecord& record) {
    // The values as the history row shows them: an error or the DBP switch hides some.
    const CHistoryRow row = MakeHistoryRow(error, record, m_doc.DbpEnabled() != 0);
    CSessionRecord r;
    r.stamp = record.time;
    r.animal = m_doc.Pref().GetIdNo();
    r.study = m_doc.Pref().GetStudyNo();
    r.weight = m_doc.Pref().GetWeight();
    r.sexAge = m_doc.Pref().GetSexAge();
    r.comment = m_doc.Pref().GetComment();
    // Any negative value in the row means "not shown" and becomes the session's own marker. Zero
    // is kept: a dbp of -1 turns into SESSION_NOT_SHOWN, a dbp of 0 stays 0.
    r.rate = row.rate < 0 ? SESSION_NOT_SHOWN : row.rate;
    r.sbp = row.sbp < 0 ? SESSION_NOT_SHOWN : row.sbp;
    r.mbp = row.mbp < 0 ? SESSION_NOT_SHOWN : row.mbp;
    r.dbp = row.dbp < 0 ? SESSION_NOT_SHOWN : row.dbp;
    r.error = error;
    if (m_pHistoryRow) {
        // The study record's row of this result: its ids, and the texts it was taken with.
        r.id = m_pHistoryRow->id;
        r.setId = m_pHistoryRow->setId;
    }
    m_session.Append(r);
    RefreshStatistics();
}

void CMainFrame::NoteDataFile(int row, const std::string& path) {
    // ShowSavedResult passes RowCount() - 1, which is -1 for an empty history; the cast below
    // would turn that into a huge index. An empty path leaves the record as it is.
    if (row >= 0 && !path.empty()) {
        m_session.SetDataFile(static_cast<std::size_t>(row), FileNameText(path));
    }
}

void CMainFrame::OnExportHistory() {
    // The name is joined on without a separator, so the data folder has to end in a slash:
    // "/data/" gives "/data/history.csv".
    CFileRequest request{"Export History", m_doc.Pref().GetDataFolder() + "history.csv",
                         "CSV files (*.csv)", "csv"};
    const std::optional<std::string> path = m_prompt.SaveAs(request);
    if (!path || path->empty()) {
        return;
    }
    // The whole text is built before the file is touched. It takes the same preliminary count as
    // the Statistics window, so both treat the session's first readings by one setting.
    const std::string text = SessionCsv(m_session, PreliminaryCount());
    const int error = WriteFileAtomic(*path, text.data(), text.size());
    if (error != 0) {
        // An earlier export's line must not stand for this one.
        ShowStatusMessage("History not exported");
        m_prompt.MessageBox("Cannot write " + FileNameText(*path) + ": " + SystemErrorText(error),
                            "Export History", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    ShowStatusMessage("History exported to " + FileNameText(*path));
}

int CMainFrame::PreliminaryCount() const {
    return m_doc.Pref().GetPreliminaryCount();
}

void CMainFrame::ConnectStudy() {
    // Without this Qt delivers neither dragEnterEvent nor dropEvent to the frame. Both views are
    // used below without a check, so they have to exist before this is called.
    setAcceptDrops(true);
    m_pResultView->SetSavePictureHandler([this] { SaveResultPicture(); });
    m_pHistoryView->SetExcludeHandler([this](int row, bool excluded) { OnExcludeRow(row, excluded); });
}

void CMainFrame::OnStatistics() {
    if (m_pStatistics == nullptr) {
        m_pStatistics = new CStatisticsWindow(m_session, this);
        m_pStatistics->SetPreliminaryHandler([this](int count) {
            m_doc.Pref().SavePreliminaryCount(count);
            RefreshStatistics();
        });
        m_pStatistics->SetNewSetHandler([this] { OnNewSet(); });
    }
    m_pStatistics->Refresh(PreliminaryCount()); // a window closed is not kept up to date
    m_pStatistics->show();
    m_pStatistics->raise();
    m_pStatistics->activateWindow();
}

void CMainFrame::OnStudy() {
    // Store, source and window are built once, in that order, each holding a reference to the one
    // before, so the store and the source must outlive the window. After a failure m_pStudy is
    // still null, and the next request tries again.
    if (m_pStudy == nullptr) {
        if (m_ctx.studyStore.empty()) {
            m_prompt.MessageBox("This copy has no study record.", "Study",
                                MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        CStoreResult result;
        m_pStudyStore = OpenSqliteStore(m_ctx.studyStore, result);
        if (!m_pStudyStore) {
            m_prompt.MessageBox(result.message, "Study", MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // With a lab server, the whole lab's study, with this PC's rows not sent yet.
        if (m_ctx.labServer.empty()) {
            m_pStudySource = std::make_unique<CStoreStudySource>(*m_pStudyStore);
        } else {
            m_pStudySource = std::make_unique<CLabStudySource>(*m_pStudyStore, m_ctx.labServer);
        }
        m_pStudy = new CStudyWindow(*m_pStudySource, m_prompt, RecordingPens(m_doc.Pref()),
                                    m_doc.Pref().GetDataFolder(), this);
        m_pStudy->SetOpenRecordingHandler([this](const std::string& path) { OpenDataFile(path); });
    }
    // What the record says now: this copy's and every other copy's readings and changes.
    m_pStudy->ReloadStudies();
    m_pStudy->show();
    m_pStudy->raise();
    m_pStudy->activateWindow();
}

void CMainFrame::RefreshStatistics() {
    // Only a window shown: one closed is refreshed when it is opened again.
    if (m_pStatistics != nullptr && m_pStatistics->isVisible()) {
        m_pStatistics->Refresh(PreliminaryCount());
    }
}

void CMainFrame::OnOpenDataFile() {
    CFileRequest request{"Open Data File", m_doc.Pref().GetDataFolder(), "All files (*)"};
    const std::optional<std::string> path = m_prompt.OpenFile(request);
    if (path && !path->empty()) {
        OpenDataFile(*path);
    }
}

bool CMainFrame::OpenDataFile(const std::string& path) {
    CDataFileContent content;
    std::string error;
    // The file is read before a window is made, so an unreadable one leaves only the error box.
    if (!ReadDataFile(path, content, error)) {
        m_prompt.MessageBox("Cannot open " + FileNameText(path) + ": " + error, "Open Data File",
                            MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    auto* review = new CReviewWindow(content, FileNameText(path), RecordingPens(m_doc.Pref()),
                                     this);
    // Each call opens a window of its own. Without this attribute a closed one would stay in
    // memory as a child of the frame until the frame itself goes.
    review->setAttribute(Qt::WA_DeleteOnClose);
    review->Canvas()->SetSavePictureHandler([this, review] { SaveReviewPicture(*review); });
    review->show();
    return true;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        // Qt sends the drop only if the drag is accepted here. Web addresses pass this test too;
        // OpenDroppedFiles leaves them out.
        event->acceptProposedAction();
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    OpenDroppedFiles(event->mimeData()->urls());
    event->acceptProposedAction();
}

void CMainFrame::OpenDroppedFiles(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            // A file that cannot be read shows its box, and the loop goes on to the next one.
            OpenDataFile(url.toLocalFile().toStdString());
        }
    }
}

// Shared by the result view and the review windows, which differ only in caption, name and drawing
// function. Returns true only when the picture has been written; a cancelled dialog gives false
// with no message.
bool CMainFrame::SavePictureAs(const QString& caption, const std::string& name,
                               const std::function<void(QPainter&, int, int)>& draw,
                               QSize paneSize) {
    CFileRequest request{"Save Picture",
                         m_doc.Pref().GetDataFolder() + name + "." + PICTURE_DEFAULT_SUFFIX,
                         PICTURE_FILE_TYPES, PICTURE_DEFAULT_SUFFIX};
    const std::optional<std::string> path = m_prompt.SaveAs(request);
    if (!path || path->empty()) {
        return false;
    }
    const int error = SavePicture(*path, caption, draw, paneSize);
    if (error != 0) {
        ShowStatusMessage("Picture not saved");
        m_prompt.MessageBox("Cannot write " + FileNameText(*path) + ": " + SystemErrorText(error),
                            "Save Picture", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    ShowStatusMessage("Picture saved as " + FileNameText(*path));
    return true;
}

bool CMainFrame::SaveResultPicture() {
    // The animal the result was kept for; the one in the store when it was not kept.
    std::string animal = m_doc.Pref().GetIdNo();
    // The count is tested first, since Count() - 1 would wrap around on an empty session. A kept
    // result gets its record only after its file has been handled, so until then the stamps differ
    // and the profile's number is used.
    if (m_session.Count() != 0 && m_session.Record(m_session.Count() - 1).stamp ==
                                      m_doc.ResultStamp()) {
        animal = m_session.Record(m_session.Count() - 1).animal;
    }
    // ISO 8601 for whoever reads the picture; the monitor's own form if the stamp holds none.
    std::string when = IsoDateTimeOfStamp(m_doc.ResultStamp());
    if (when.empty()) {
        when = m_doc.ResultStampText();
    }
    const QString caption =
        PictureCaption(QString::fromStdString(when),
                       QString::fromStdString(animal), m_doc.ResultSBP(),
                       m_doc.ResultMBP(), m_doc.ResultDBP(), m_doc.ResultRate());
    CResultView* view = m_pResultView;
    const std::string name = PictureFileBase(animal, IsoDateOfStamp(m_doc.ResultStamp()),
                                             IsoTimeOfStamp(m_doc.ResultStamp()));
    return SavePictureAs(
        caption, name, [view](QPainter& p, int w, int h) { view->Draw(p, w, h); },
        view->size());
}

bool CMainFrame::SaveReviewPicture(CReviewWindow& review) {
    CReviewCanvas* canvas = review.Canvas();
    // Caption and file name come from the review itself, not from the profile, which may hold
    // another animal by now.
    return SavePictureAs(
        review.PictureCaptionText(), review.PictureFileName(),
        [canvas](QPainter& p, int w, int h) { canvas->Draw(p, w, h); }, canvas->size());
}
