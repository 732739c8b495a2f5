/*
 * Draws a study's figures as a paged A4 landscape PDF in memory and then writes it to disk in one
 * step. WriteStudyReport sets up the PDF writer and painter and feeds a CReport from top to
 * bottom: summary, rules, group and animal tables, days, trends and an appendix of changes.
 * CReport keeps one shared position, the distance from the top of the page, which each drawing
 * method moves down and each new page resets. StudyChanges turns the study's log into readable
 * lines for the appendix.
 */
#include "views/study_report.h"

#include <QBuffer>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <set>

#include "platform/atomic_file.h"
#include "study/study_days.h"
#include "study/study_export.h"
#include "views/study_trend.h"

namespace {

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

constexpr int kResolution = 300; // dots per inch of the page's coordinates

// The page as a column of text and tables that runs on to new pages.
class CReport {
public:
    // Keeps references, so the PDF writer and painter must outlive the report. The painter must
    // already be active, because the first page's footer is drawn here; later pages get theirs
    // from NewPage.
    CReport(QPdfWriter& pdf, QPainter& painter, const QString& footer)
        : m_pdf(pdf), m_p(painter), m_footer(footer) {
        // The page size is read once, so resolution, paper and margins have to be set before this.
        m_page = QRectF(0, 0, pdf.width(), pdf.height());
        m_y = 0;
        Footer();
    }

    // The lower limit for content. Of the 22 points held back, the footer uses 12 and the other 10
    // stay as a gap.
    double Bottom() const { return m_page.bottom() - Pt(22); }
    double Width() const { return m_page.width(); }
    // Converts points, 72 to the inch, to page dots: Pt(12) is 12 * 300 / 72 = 50.
    double Pt(double points) const { return points * kResolution / 72.0; }

    void SetFont(double points, bool bold = false) {
        QFont font("Sans Serif");
        font.setPointSizeF(points);
        font.setBold(bold);
        // No ligatures: the PDF's text is searched and copied ("cuff", not "cu\ufb00").
        font.setStyleStrategy(QFont::PreferNoShaping);
        m_p.setFont(font);
    }

    void NewPage() {
        m_pdf.newPage();
        m_y = 0;
        Footer();
    }

    // Starts a new page when a block of this height would cross the lower limit. At the top of a
    // page it never does, since a block taller than the page would only leave an empty page
    // behind.
    void Room(double height) {
        if (m_y + height > Bottom() && m_y > 0) {
            NewPage();
        }
    }

    // A paragraph, wrapped to the width.
    void Text(const QString& text, double points, bool bold = false, double after = 4) {
        SetFont(points, bold);
        // The huge height leaves only the width to limit the text, so the box returned is as tall
        // as the wrapped paragraph. That height then decides the page break, and the paragraph is
        // not split.
        const QRectF box = m_p.boundingRect(QRectF(0, 0, Width(), 1e6), Qt::TextWordWrap, text);
        Room(box.height());
        m_p.setPen(Qt::black);
        m_p.drawText(QRectF(0, m_y, Width(), box.height()), Qt::TextWordWrap, text);
        m_y += box.height() + Pt(after);
    }

    void Heading(const QString& text) {
        // Asks for more room than the heading itself needs, so that it does not stand alone at the
        // foot of a page.
        Room(Pt(60));
        m_y += Pt(6);
        Text(text, 13, true, 4);
    }

    // A table with its header repeated on each page; widths are fractions of the width.
    // Cells may hold line breaks; right-aligned columns are marked in right.
    // backs: a colour per row, or cellBacks one per cell (invalid = none).
    void Table(const QStringList& heads, const std::vector<double>& widths,
               const std::vector<QStringList>& rows, const std::set<int>& right = {},
               const std::vector<QColor>& backs = {},
               const std::vector<std::vector<QColor>>& cellBacks = {},
               const QString& heading = {}) {
        // Set before anything is measured, because the height helper below starts from the
        // painter's current font.
        SetFont(8.5);
        const QFontMetricsF metrics(m_p.font());
        const double pad = Pt(3);
        // Column edges, one more than there are columns: widths of 0.2 and 0.08 give edges at 0,
        // 0.2 and 0.28 of the page width. Column i runs from x[i] to x[i + 1].
        std::vector<double> x(widths.size() + 1, 0);
        for (std::size_t i = 0; i < widths.size(); ++i) {
            x[i + 1] = x[i] + widths[i] * Width();
        }
        // A row is as tall as its tallest cell, wrapped to the column width less the padding on
        // both sides, plus padding above and below. Empty cells still give one line of height.
        // Cells beyond the last width are ignored here and in draw.
        const auto height = [&](const QStringList& cells, bool bold) {
            QFont f = m_p.font();
            f.setBold(bold);
            const QFontMetricsF m(f);
            double h = m.height();
            for (int c = 0; c < cells.size() && c < static_cast<int>(widths.size()); ++c) {
                const QRectF r = m.boundingRect(QRectF(0, 0,
                                                       x[static_cast<std::size_t>(c) + 1] -
                                                           x[static_cast<std::size_t>(c)] - 2 * pad,
                                                       1e6),
                                                Qt::TextWordWrap, cells[c]);
                h = std::max(h, r.height());
            }
            return h + 2 * pad;
        };
        // Draws one row at the current position and moves the position down by its height. Page
        // breaks are left to the caller.
        const auto draw = [&](const QStringList& cells, bool bold, const QColor& back,
                              const std::vector<QColor>* cellBack) {
            QFont f = m_p.font();
            f.setBold(bold);
            m_p.setFont(f);
            const double h = height(cells, bold);
            // The order is needed: row colour first, cell colours over it, then the rule below the
            // row and the text, so that no fill covers the writing.
            if (back.isValid()) {
                m_p.fillRect(QRectF(0, m_y, x.back(), h), back);
            }
            // No cell colours may be given at all, and surplus ones past the last column are
            // skipped.
            for (std::size_t c = 0; cellBack != nullptr && c < cellBack->size() && c + 1 < x.size();
                 ++c) {
                if ((*cellBack)[c].isValid()) {
                    m_p.fillRect(QRectF(x[c], m_y, x[c + 1] - x[c], h), (*cellBack)[c]);
                }
            }
            m_p.setPen(QPen(QColor(160, 160, 160), Pt(0.4)));
            m_p.drawLine(QPointF(0, m_y + h), QPointF(x.back(), m_y + h));
            m_p.setPen(Qt::black);
            for (int c = 0; c < cells.size() && c < static_cast<int>(widths.size()); ++c) {
                const auto i = static_cast<std::size_t>(c);
                const int align = (right.count(c) != 0 ? Qt::AlignRight : Qt::AlignLeft) |
                                  Qt::AlignTop | Qt::TextWordWrap;
                m_p.drawText(QRectF(x[i] + pad, m_y + pad, x[i + 1] - x[i] - 2 * pad, h), align,
                             cells[c]);
            }
            m_y += h;
        };
        const QColor headBack(230, 236, 244);
        // A table that fits on a page of its own is not split.
        double total = height(heads, true);
        for (const QStringList& row : rows) {
            total += height(row, false);
        }
        // Its heading stays with it.
        const double headingHeight = heading.isEmpty() ? 0 : Pt(60);
        // Moves the table only if it does not fit here but would fit on a fresh page with 90
        // points to spare for its heading. A longer table starts where it is and is split between
        // rows.
        if (m_y + headingHeight + total > Bottom() && total <= Bottom() - Pt(90)) {
            NewPage();
        }
        if (!heading.isEmpty()) {
            Heading(heading);
        }
        // Heading leaves a bold 13-point font in the painter, and rows are measured and drawn from
        // that font.
        SetFont(8.5);
        // Keeps the header row together with the first data row.
        Room(height(heads, true) + (rows.empty() ? 0 : height(rows[0], false)));
        draw(heads, true, headBack, nullptr);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (m_y + height(rows[r], false) > Bottom()) {
                NewPage();
                // NewPage draws the footer, which leaves its 8-point font behind, so the table's
                // size is set again before the header is repeated.
                SetFont(8.5);
                draw(heads, true, headBack, nullptr);
            }
            // The colour lists may be shorter than the rows; a row without an entry stays
            // uncoloured.
            draw(rows[r], false, r < backs.size() ? backs[r] : QColor(),
                 r < cellBacks.size() ? &cellBacks[r] : nullptr);
        }
        m_y += Pt(8);
        (void)metrics;
    }

    // A drawing of the given height across the width.
    void Picture(double height, const std::function<void(QPainter&, int, int)>& paint) {
        Room(height);
        // The callback draws from its own origin at 0, 0. Saving and restoring the painter undoes
        // the shift and any pen or font it sets.
        m_p.save();
        m_p.translate(0, m_y);
        paint(m_p, static_cast<int>(Width()), static_cast<int>(height));
        m_p.restore();
        m_y += height + Pt(8);
    }

    // The height still free on this page above the footer gap.
    double Left() const { return Bottom() - m_y; }

private:
    void Footer() {
        SetFont(8);
        m_p.setPen(QColor(90, 90, 90));
        m_p.drawText(QRectF(0, m_page.bottom() - Pt(12), m_page.width(), Pt(12)),
                     Qt::AlignLeft | Qt::AlignBottom, m_footer);
        // The page number goes up as it is printed, so the footer must be drawn exactly once per
        // page.
        m_p.drawText(QRectF(0, m_page.bottom() - Pt(12), m_page.width(), Pt(12)),
                     Qt::AlignRight | Qt::AlignBottom, QString("page %1").arg(++m_pageNo));
        m_p.setPen(Qt::black);
    }

    QPdfWriter& m_pdf;
    QPainter& m_p;
    QString m_footer;
    QRectF m_page;
    double m_y = 0;
    int m_pageNo = 0;
};

// Indexed by the SV_ values, so the order must follow them.
const char* const kValueNames[SV_COUNT] = {"SBP", "MBP", "DBP", "Pulse rate"};

QString Unit(int v) {
    return v == SV_RATE ? "bpm" : "mmHg";
}

// Describes a reading for the appendix by animal and time, cut to 19 characters. If no reading has
// the id, the id itself is returned, so the log entry still gets a line.
std::string ReadingText(const CStudyData& data, const std::string& id) {
    for (const CStudyReading& r : data.readings) {
        if (r.id == id) {
            return "animal " + r.animal + ", " + StudyTimeText(r.utc, r.utcOffset).substr(0, 19);
        }
    }
    return id;
}

} // namespace

// Keeps the order of the log. Entries of other kinds are left out, so a log without changes gives
// an empty list.
std::vector<CReportChange> StudyChanges(const CStudyData& data) {
    std::vector<CReportChange> out;
    for (const CStudyLogEntry& e : data.log) {
        std::string change;
        if (e.kind == "exclude" || e.kind == "include") {
            change = (e.kind == "exclude" ? "Excluded the reading of "
                                          : "Included again the reading of ") +
                     ReadingText(data, e.target);
        } else if (e.kind == EVENT_GROUP) {
            change = "Animal " + e.target + " to group " +
                     (e.value.empty() ? std::string(STUDY_NO_GROUP) : e.value);
        } else if (e.kind == EVENT_DAY) {
            // The target of a day entry holds the animal, a line break and the day: "7", a break
            // and "2024-03-05" give animal 7 and that day. The last break is used, and without one
            // the whole target is the animal and the day stays empty.
            const std::size_t cut = e.target.rfind('\n');
            const std::string animal =
                cut == std::string::npos ? e.target : e.target.substr(0, cut);
            const std::string day = cut == std::string::npos ? "" : e.target.substr(cut + 1);
            // An empty value means the manual mark was taken back; "training" reads as "marked
            // training day".
            change = "Animal " + animal + ", " + day + " marked " +
                     (e.value.empty() ? std::string("as the rules say") : e.value + " day");
        } else if (e.kind == EVENT_RULE) {
            change = "Rule " + e.target + " set to " + e.value;
        } else {
            continue; // new sets and other kinds are not changes to the study's figures
        }
        out.push_back({StudyTimeText(e.utc, e.utcOffset), e.user + "@" + e.host, change, e.reason});
    }
    return out;
}

// Returns EIO when the PDF cannot be started, finished or comes out empty, and otherwise the
// result of WriteFileAtomic. As the file is written only at the end, a failure while drawing
// leaves the path untouched.
int WriteStudyReport(const std::string& path, const CStudyData& data, const CStudyDesign& design,
                     const CStudyFigures& figures, int value) {
    // The value indexes the names and the day figures below, so it is forced into range: -1
    // becomes 0, and anything too large becomes the last value.
    value = std::clamp(value, 0, SV_COUNT - 1);
    const auto v = static_cast<std::size_t>(value);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // Writer and painter live in this inner block, so both are gone before the buffer is
        // closed and its bytes are used.
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setPageMargins(QMarginsF(15, 15, 15, 12), QPageLayout::Millimeter);
        // Must match the constant that Pt() counts with, or every size and distance on the page
        // would be off.
        pdf.setResolution(kResolution);
        const QString title = "Study " + Utf8(data.study);
        pdf.setTitle(title);
        pdf.setCreator("Tenvra7BU");
        QPainter painter;
        if (!painter.begin(&pdf)) {
            return EIO;
        }
        // The footer's time is converted to a fixed offset, because Qt's ISO text of a plain local
        // time carries no offset.
        CReport report(pdf, painter,
                       title + " \u00b7 report of " +
                           QDateTime::currentDateTime()
                               .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                               .toString(Qt::ISODate));

        // Title, dates, what it rests on.
        report.Text(title, 20, true, 6);
        // The set counts each PC once, however many readings it sent.
        std::set<std::string> hosts;
        for (const CStudyReading& r : data.readings) {
            hosts.insert(r.host);
        }
        int valid = 0;
        for (const CReadingVerdict& r : figures.readings) {
            // Adds one only for a reading that no rule rejected and that is not a training
            // reading.
            valid += r.Valid() && !r.training;
        }
        int accepted = 0;
        for (const CAnimalFigures& a : figures.animals) {
            accepted += a.accepted;
        }
        // Takes the first and last entries as the range, so the days must be in ascending order.
        // An empty list is handled first, since front() and back() need at least one day.
        const QString range = figures.days.empty()
                                  ? QString("no readings")
                                  : QString("%1 to %2 (%3 calendar days with readings)")
                                        .arg(Utf8(StudyDayText(figures.days.front())),
                                             Utf8(StudyDayText(figures.days.back())))
                                        .arg(figures.days.size());
        report.Text("Date range: " + range, 10.5);
        report.Text(
            QString("%1 readings from %2 PC(s), %3 of them valid data readings; %4 animals, "
                    "%5 accepted.")
                .arg(data.readings.size())
                .arg(hosts.size())
                .arg(valid)
                .arg(figures.animals.size())
                .arg(accepted),
            10.5, false, 8);

        report.Heading("Rules applied");
        QString rules;
        for (const std::string& line : RuleLines(design.rules)) {
            rules += "\u2022 " + Utf8(line) + "\n";
        }
        report.Text(rules.trimmed(), 10);
        // This wording tells the reader how the figures are computed, so it has to change along
        // with that computation.
        report.Text("A reading is valid when no rule rejected it. A day's figure is the mean and "
                    "SD of its valid readings; an animal's result is the mean and SD of its "
                    "accepted days' means; a group's is the mean and SEM of its accepted "
                    "animals' results. Training readings are judged and listed but enter no "
                    "figure. Days are calendar days of the recording PC's time zone.",
                    9, false, 6);

        {
            QStringList heads = {"Group", "Animals", "n"};
            std::vector<double> widths = {0.2, 0.08, 0.06};
            for (const char* name : kValueNames) {
                heads << QString("%1 mean \u00b1 SEM").arg(name);
                // The widths fill the page: 0.2 + 0.08 + 0.06 + 4 * 0.165 = 1.
                widths.push_back(0.165);
            }
            std::vector<QStringList> rows;
            for (const CGroupFigures& g : figures.groups) {
                // The n shown is the count behind the SBP result.
                QStringList row = {Utf8(g.name), QString::number(g.animals.size()),
                                   QString::number(g.result[SV_SBP].n)};
                for (std::size_t k = 0; k < SV_COUNT; ++k) {
                    row << Utf8(MeanSemText(g.result[k])) + " " + Unit(static_cast<int>(k));
                }
                rows.push_back(row);
            }
            report.Table(heads, widths, rows, {1, 2, 3, 4, 5, 6}, {}, {}, "Groups");
        }

        {
            QStringList heads = {"Animal", "Group", "Accepted days", "Readings"};
            std::vector<double> widths = {0.1, 0.16, 0.1, 0.08};
            for (const char* name : kValueNames) {
                heads << QString("%1 mean \u00b1 SD").arg(name);
                widths.push_back(0.14);
            }
            std::vector<QStringList> rows;
            std::vector<QColor> backs;
            for (const CAnimalFigures& a : figures.animals) {
                QStringList row = {Utf8(a.animal), Utf8(a.group),
                                   QString::number(a.acceptedDays) +
                                       (a.accepted ? "" : " (not accepted)"),
                                   QString::number(a.readings)};
                for (std::size_t k = 0; k < SV_COUNT; ++k) {
                    // An animal that is not accepted still gets a row, but with dashes for its
                    // results and a red background, so it cannot be mistaken for one that counts.
                    row << (a.accepted ? Utf8(MeanSdText(a.result[k])) : QString("---"));
                }
                rows.push_back(row);
                backs.push_back(a.accepted ? QColor() : QColor(248, 214, 214));
            }
            report.Table(heads, widths, rows, {2, 3, 4, 5, 6, 7}, backs, {}, "Animals");
        }

        // Animals by day, ten days a table, for the value chosen.
        report.NewPage();
        report.Heading(QString("Animals by day: valid/total readings and %1 mean \u00b1 SD (%2)")
                           .arg(kValueNames[v], Unit(value)));
        report.Text("Grey, T: training day. Red, \u2717: a data day not accepted.", 9);
        constexpr std::size_t kDaysPerTable = 10;
        // With 23 days the tables cover 10, 10 and 3 days. Column widths do not depend on the
        // count, so the short last table lines up with the others: 0.08 + 10 * 0.092 = 1 for a
        // full one.
        for (std::size_t from = 0; from < figures.days.size(); from += kDaysPerTable) {
            const std::size_t to = std::min(figures.days.size(), from + kDaysPerTable);
            QStringList heads = {"Animal"};
            std::vector<double> widths = {0.08};
            for (std::size_t d = from; d < to; ++d) {
                heads << QString("Day %1\n%2")
                             .arg(StudyDayNumber(figures, figures.days[d]))
                             .arg(Utf8(StudyDayText(figures.days[d])));
                widths.push_back(0.092);
            }
            std::vector<QStringList> rows;
            std::vector<std::vector<QColor>> cellBacks;
            for (const CAnimalFigures& a : figures.animals) {
                QStringList row = {Utf8(a.animal)};
                // The first entry belongs to the animal's name, so that colours and cells share
                // the same index.
                std::vector<QColor> backs = {QColor()};
                for (std::size_t d = from; d < to; ++d) {
                    // Null means the animal has no figures for that day; the cell then stays empty
                    // and uncoloured. Training is tested before acceptance, so a training day is
                    // grey and never red.
                    const CDayFigures* f = a.Day(figures.days[d]);
                    backs.push_back(f == nullptr   ? QColor()
                                    : f->training  ? QColor(224, 224, 224)
                                    : !f->accepted ? QColor(248, 214, 214)
                                                   : QColor());
                    // The first line is valid over total with the mark, the second the mean and
                    // SD: 12 valid of 15 on a training day begins "12/15 T".
                    row << (f == nullptr ? QString()
                                         : QString("%1/%2%3\n%4")
                                               .arg(f->valid)
                                               .arg(f->total)
                                               .arg(f->training   ? " T"
                                                    : f->accepted ? ""
                                                                  : " \u2717")
                                               .arg(Utf8(MeanSdText(f->values[v]))));
                }
                rows.push_back(row);
                cellBacks.push_back(backs);
            }
            std::set<int> right;
            for (int c = 1; c < heads.size(); ++c) {
                right.insert(c);
            }
            report.Table(heads, widths, rows, right, {}, cellBacks);
        }

        // The trends.
        const std::pair<ETrendLines, ETrendBars> trends[] = {{TREND_GROUPS, TREND_SEM},
                                                             {TREND_ANIMALS, TREND_SD}};
        // Each pass fills a page of its own, first groups with SEM bars, then animals with SD
        // bars.
        for (const auto& [lines, bars] : trends) {
            report.NewPage();
            report.Heading(QString("%1 over study days, one line per %2 with %3 bars")
                               .arg(kValueNames[v], lines == TREND_GROUPS ? "group" : "animal",
                                    bars == TREND_SD ? "SD" : "SEM"));
            const CTrendPlot plot = MakeTrend(figures, value, lines, bars);
            // Takes the rest of the page less 4 points, so Picture finds enough room and does not
            // start another page. The plot is captured by reference, which holds because Picture
            // calls the function before it returns.
            report.Picture(report.Left() - report.Pt(4),
                           [&plot](QPainter& p, int w, int h) { DrawTrend(p, plot, w, h); });
        }

        // The appendix.
        report.NewPage();
        report.Heading("Appendix: manual exclusions and changes to the study");
        const std::vector<CReportChange> changes = StudyChanges(data);
        if (changes.empty()) {
            report.Text("None: no reading was excluded by hand and no group, day or rule was "
                        "changed.",
                        10);
        } else {
            std::vector<QStringList> rows;
            for (const CReportChange& c : changes) {
                rows.push_back({Utf8(c.time), Utf8(c.who), Utf8(c.change),
                                c.reason.empty() ? QString("(none given)") : Utf8(c.reason)});
            }
            report.Table({"Time", "User", "Change", "Reason"}, {0.17, 0.16, 0.37, 0.3}, rows);
        }
        // Ending the painter completes the PDF, so it is done here, where a failure can still be
        // reported, rather than left to the destructor.
        if (!painter.end()) {
            return EIO;
        }
    }
    buffer.close();
    if (bytes.isEmpty()) {
        return EIO;
    }
    return WriteFileAtomic(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
