/*
 * Opens a data file's content as an independent window: the constructor copies the content,
 * computes an envelope and points one picture at both. The canvas paints that picture through the
 * review axes, and the label beside it shows the header values as an HTML table. The picture stays
 * as the constructor filled it, so resizing only repaints. Caption and file name are built on
 * request from the same copied content.
 */
#include "views/review_window.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "data/iso_date.h"
#include "data/measure_result.h"
#include "data/monitor_text.h"
#include "data/osc_analysis.h"
#include "views/picture_file.h"
#include "views/review_axes.h"

namespace {

QString Text(const std::string& monitorBytes) {
    // Escaped because the result goes into a rich text label, where a "<" in an animal name or
    // comment would start a tag.
    return QString::fromStdString(MonitorToUtf8(monitorBytes)).toHtmlEscaped();
}

// The date or time for people: ISO 8601, or the file's own text when it holds none.
QString DateText(const std::string& iso, const std::string& stored) {
    return iso.empty() ? Text(stored) : QString::fromStdString(iso);
}

QString Pressure(int counts) {
    const int mmHg = HalfToUnit(counts);
    // A negative value counts as no reading and is shown as dashes.
    return mmHg < 0 ? QString("---") : QString::number(mmHg);
}

} // namespace

CReviewCanvas::CReviewCanvas(const CRecordingPicture& picture, const CRecordingPens& pens,
                             QWidget* parent)
    : QWidget(parent), m_picture(picture), m_pens(pens) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 200);
}

void CReviewCanvas::Draw(QPainter& painter, int width, int height) const {
    // The axes code fills the whole area first, which the opaque paint attribute above relies on.
    DrawReviewRecording(painter, m_picture, m_pens, width, height);
}

void CReviewCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Draw(painter, width(), height());
}

void CReviewCanvas::contextMenuEvent(QContextMenuEvent* event) {
    OfferSavePicture(this, event->globalPos(), m_onSavePicture);
}

CReviewWindow::CReviewWindow(const CDataFileContent& content, const std::string& name,
                             const CRecordingPens& pens, QWidget* parent)
    : QWidget(parent, Qt::Window), m_content(content), m_pens(pens) {
    // The envelope is copied whole between two arrays sized by these constants, so they must
    // agree.
    static_assert(DATA_FILE_SAMPLES == ANALYSIS_SAMPLES);
    setWindowTitle(QString::fromStdString(name));
    setObjectName("review");
    {
        // The file carries no error code: it is analysed as a good measurement. The
        // program's own analysis holds the live result's envelope, so this one is apart.
        COscAnalysis analysis;
        analysis.Run(m_content.press.data(), m_content.osc.data(), 0);
        // Copied out because the analysis, with the array it returns, ends with this block.
        std::copy(analysis.Envelope(), analysis.Envelope() + DATA_FILE_SAMPLES,
                  m_envelope.begin());
    }
    // The picture's error keeps its default 0, which is what lets marks and envelope be drawn.
    m_picture.press = m_content.press.data();
    m_picture.osc = m_content.osc.data();
    m_picture.lastWrittenIndex = RecordingEnd(m_content);
    m_picture.pulseMarks = m_content.pulseMarks.data();
    m_picture.pulseMarkCount = DATA_PULSE_MARKS;
    m_picture.mark1 = m_content.mark1;
    m_picture.mark2 = m_content.mark2;
    m_picture.envelope = m_envelope.data();

    auto* layout = new QHBoxLayout(this);
    // Stretch 1 gives the canvas the spare width when the window grows; the label stays between
    // 200 and 280 pixels.
    m_canvas = new CReviewCanvas(m_picture, m_pens, this);
    layout->addWidget(m_canvas, 1);
    m_info = new QLabel(this);
    m_info->setTextFormat(Qt::RichText);
    m_info->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The values are joined into HTML as they are, so text from the file has to pass through Text
    // or DateText first. A new row must do the same.
    const QString rows[][2] = {
        {"SBP", Pressure(m_content.sbp) + " mmHg"}, {"MBP", Pressure(m_content.mbp) + " mmHg"},
        {"DBP", Pressure(m_content.dbp) + " mmHg"},
        {"Date", DateText(IsoDateOfFileDate(m_content.date), m_content.date)},
        {"Time", DateText(IsoTimeOfFileTime(m_content.time), m_content.time)},             {"Animal", Text(m_content.animal)},
        {"Study", Text(m_content.study)},           {"Weight", Text(m_content.weight)},
        {"Sex/Age", Text(m_content.sexAge)},        {"Comment", Text(m_content.comment)},
    };
    QString html = "<table cellspacing=4>";
    for (const auto& row : rows) {
        html += "<tr><td><b>" + row[0] + "</b></td><td>" + row[1] + "</td></tr>";
    }
    m_info->setText(html + "</table>");
    m_info->setMinimumWidth(200);
    m_info->setMaximumWidth(280);
    m_info->setWordWrap(true);
    layout->addWidget(m_info);
    resize(900, 420);
}

QString CReviewWindow::InfoText() const {
    return m_info->text();
}

QString CReviewWindow::PictureCaptionText() const {
    // A data file holds no pulse rate.
    const auto text = [](const std::string& bytes) {
        // Unlike Text, this leaves out the HTML escaping, so a "&" in the caption stays a plain
        // "&".
        return QString::fromStdString(MonitorToUtf8(bytes));
    };
    const auto iso = [&text](const std::string& iso, const std::string& stored) {
        return iso.empty() ? text(stored) : QString::fromStdString(iso);
    };
    // The final -1 takes the place of the absent pulse rate. The pressures pass through the same
    // halving as in the label, but a negative one is handed on as a number.
    return PictureCaption(iso(IsoDateOfFileDate(m_content.date), m_content.date) + " " +
                              iso(IsoTimeOfFileTime(m_content.time), m_content.time),
                          text(m_content.animal), HalfToUnit(m_content.sbp),
                          HalfToUnit(m_content.mbp), HalfToUnit(m_content.dbp), -1);
}

std::string CReviewWindow::PictureFileName() const {
    return PictureFileBase(MonitorToUtf8(m_content.animal), IsoDateOfFileDate(m_content.date),
                           IsoTimeOfFileTime(m_content.time));
}
