/*
 * Holds waiting rows in a vector and mirrors them in a text file of tab-separated, escaped fields,
 * whose first field is a tag that selects the layout. Add appends and syncs one line, Load reads
 * the lines back without repeating an id, and Drop takes rows off the front and replaces or
 * removes the file. OutboxLine writes the fields in a fixed order and ParseOutboxLine reads them
 * by index, so the two must change together.
 */
#include "study/study_outbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <unistd.h>

#include "platform/atomic_file.h"

namespace {

// Tabs, line ends and backslashes inside a field are escaped, so a row is one line.
void Put(std::string& out, const std::string& field) {
    // The tab goes before the field, so the tag needs none and a row has as many raw tabs as
    // values.
    out += '\t';
    for (char c : field) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

void Put(std::string& out, long long v) {
    Put(out, std::to_string(v));
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool escaped = false;
    for (char c : line) {
        // An escaped character other than t, n or r stands for itself, which also turns a doubled
        // backslash back into one.
        if (escaped) {
            field += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '\t') {
            fields.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field is added even when empty, so the result is never empty and f[0] exists for a
    // blank line too.
    fields.push_back(std::move(field));
    return fields;
}

bool Number(const std::string& text, long long& v) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoll reports overflow only through errno, so an old value must be cleared first. The
    // check on *end rejects trailing text, as in "12x".
    errno = 0;
    v = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

bool Int(const std::string& text, int& v) {
    long long n = 0;
    // v is written only on success, so on failure it keeps the caller's value.
    if (!Number(text, n) || n < -2147483647 || n > 2147483647) {
        return false;
    }
    v = static_cast<int>(n);
    return true;
}

constexpr std::size_t kMeasurementFields = 25; // the tag, then 24 values
// The tag, then 11 values.
constexpr std::size_t kEventFields = 12;

} // namespace

std::string OutboxLine(const CPendingRow& row) {
    std::string out;
    if (!row.isEvent) {
        // The chain link is not written, so a row read back has an empty one.
        const CStudyMeasurement& m = row.measurement;
        out = "M2";
        Put(out, m.id);
        Put(out, m.host);
        Put(out, m.user);
        Put(out, m.device);
        Put(out, m.deviceVersion);
        Put(out, static_cast<long long>(m.utcMs));
        Put(out, m.utcOffsetMin);
        Put(out, m.stamp);
        Put(out, m.animal);
        Put(out, m.study);
        Put(out, m.weight);
        Put(out, m.sexAge);
        Put(out, m.comment);
        Put(out, m.sbp);
        Put(out, m.mbp);
        Put(out, m.dbp);
        Put(out, m.rate);
        Put(out, m.error);
        Put(out, m.kept ? 1 : 0);
        Put(out, m.saved ? 1 : 0);
        Put(out, m.dataFile);
        Put(out, m.dataSha256);
        Put(out, m.setId);
        Put(out, m.preliminary ? 1 : 0);
        // Stands last so that fields 1 to 24 have the same index in M1 and M2 lines.
        Put(out, m.number);
    } else {
        const CStudyEvent& e = row.event;
        out = "E1";
        Put(out, e.id);
        Put(out, e.host);
        Put(out, e.user);
        Put(out, e.device);
        Put(out, static_cast<long long>(e.utcMs));
        Put(out, e.utcOffsetMin);
        Put(out, e.kind);
        Put(out, e.study);
        Put(out, e.target);
        Put(out, e.value);
        Put(out, e.reason);
    }
    out += '\n';
    return out;
}

bool ParseOutboxLine(const std::string& line, CPendingRow& row) {
    const std::vector<std::string> f = Split(line);
    // Clears what the caller's row held before. On false the row may be partly filled and must not
    // be used.
    row = {};
    long long ms = 0;
    int kept = 0, saved = 0, preliminary = 0;
    // M1 lines (an earlier program's) have no monitor number.
    if ((f[0] == "M1" && f.size() == kMeasurementFields) ||
        (f[0] == "M2" && f.size() == kMeasurementFields + 1)) {
        CStudyMeasurement& m = row.measurement;
        m.id = f[1];
        m.host = f[2];
        m.user = f[3];
        m.deviceVersion = f[5];
        m.stamp = f[8];
        m.animal = f[9];
        m.study = f[10];
        m.weight = f[11];
        m.sexAge = f[12];
        m.comment = f[13];
        m.dataFile = f[21];
        m.dataSha256 = f[22];
        m.setId = f[23];
        // One bad number or an empty id fails the whole line; the id is what Load tells repeated
        // rows by.
        if (!Int(f[4], m.device) || !Number(f[6], ms) || !Int(f[7], m.utcOffsetMin) ||
            !Int(f[14], m.sbp) || !Int(f[15], m.mbp) || !Int(f[16], m.dbp) || !Int(f[17], m.rate) ||
            !Int(f[18], m.error) || !Int(f[19], kept) || !Int(f[20], saved) ||
            !Int(f[24], preliminary) || m.id.empty()) {
            return false;
        }
        // For an M1 line number keeps its default of 0.
        if (f[0] == "M2" && !Int(f[25], m.number)) {
            return false;
        }
        m.utcMs = ms;
        m.kept = kept != 0;
        m.saved = saved != 0;
        m.preliminary = preliminary != 0;
        return true;
    }
    if (f[0] == "E1" && f.size() == kEventFields) {
        row.isEvent = true;
        CStudyEvent& e = row.event;
        e.id = f[1];
        e.host = f[2];
        e.user = f[3];
        e.kind = f[7];
        e.study = f[8];
        e.target = f[9];
        e.value = f[10];
        e.reason = f[11];
        if (!Int(f[4], e.device) || !Number(f[5], ms) || !Int(f[6], e.utcOffsetMin) ||
            e.id.empty()) {
            return false;
        }
        e.utcMs = ms;
        return true;
    }
    return false;
}

CStudyOutbox::CStudyOutbox(std::string path) : m_path(std::move(path)) {}

std::size_t CStudyOutbox::Load() {
    if (m_path.empty()) {
        return 0;
    }
    FILE* in = std::fopen(m_path.c_str(), "rbe");
    // A file that cannot be opened, such as one not created yet, counts as no rows.
    if (in == nullptr) {
        return 0;
    }
    // Starting from the ids already in memory means a second Load adds no row twice.
    std::set<std::string> ids;
    for (const CPendingRow& r : m_rows) {
        ids.insert(r.Id());
    }
    std::size_t loaded = 0;
    std::string line;
    for (int c = std::fgetc(in);; c = std::fgetc(in)) {
        if (c == EOF) {
            break;
        }
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        CPendingRow row;
        // A line that does not parse is skipped without stopping the load, and insert reports
        // false for an id already seen, so the first row with an id wins.
        if (ParseOutboxLine(line, row) && ids.insert(row.Id()).second) {
            m_rows.push_back(std::move(row));
            ++loaded;
        }
        line.clear();
    }
    std::fclose(in);
    if (!line.empty()) {
        // A last line without its end was cut short by a kill: not a row, and rewritten
        // away so that the next row does not glue onto it.
        std::string text;
        // Built from m_rows, so the new file also leaves out lines that did not parse and repeated
        // ids.
        for (const CPendingRow& r : m_rows) {
            text += OutboxLine(r);
        }
        WriteFileAtomic(m_path, text.data(), text.size());
    }
    return loaded;
}

bool CStudyOutbox::Add(const CPendingRow& row, int& error) {
    error = 0;
    // The row enters memory before the file is tried, so it keeps waiting there whichever step
    // below fails.
    m_rows.push_back(row);
    if (m_path.empty()) {
        m_onDisk = false;
        return false;
    }
    const std::string line = OutboxLine(row);
    // O_APPEND puts each write at the end of the file, and O_NOFOLLOW makes the open fail if the
    // path itself is a symbolic link.
    const int fd =
        open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = errno;
        m_onDisk = false;
        return false;
    }
    std::size_t done = 0;
    // write may take only part of the line, so the loop goes on from done. A result of 0 is turned
    // into EIO, since retrying it could loop forever.
    while (done < line.size()) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Skipped after a failed write, so that the first error is the one reported.
    if (error == 0 && fdatasync(fd) != 0) {
        error = errno;
    }
    if (error != 0 && done != 0 && done < line.size()) {
        // A part of a line would glue onto the next one: ended here so it reads as a bad line.
        const char end = '\n';
        if (write(fd, &end, 1) < 0) {
            error = error != 0 ? error : errno;
        }
    }
    close(fd);
    m_onDisk = error == 0;
    return m_onDisk;
}

void CStudyOutbox::Drop(std::size_t count) {
    // Limits count to the rows held, so the erase cannot run past the end.
    count = std::min(count, m_rows.size());
    m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(count));
    if (m_path.empty() || count == 0) {
        return;
    }
    if (m_rows.empty()) {
        unlink(m_path.c_str());
        return;
    }
    std::string text;
    // Writes all remaining rows, including those an earlier Add could keep only in memory.
    for (const CPendingRow& r : m_rows) {
        text += OutboxLine(r);
    }
    // When even this fails the old file keeps the rows already stored too, which the next
    // replay skips by their ids.
    WriteFileAtomic(m_path, text.data(), text.size());
}
