#pragma once
// A small RFC 4180 reader for the tests, written apart from the program's CSV writer so a
// fault in one is not mirrored by the other: quoted fields may hold commas, doubled quotes
// and line breaks; rows end with CR LF or LF. Sets ok to false on a stray quote or an open
// quoted field at the end.
#include <string>
#include <vector>

inline std::vector<std::vector<std::string>> ReadCsv(const std::string& text, bool& ok) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, wasQuoted = false;
    ok = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            if (!field.empty() || wasQuoted) {
                ok = false;
            }
            quoted = wasQuoted = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
            wasQuoted = false;
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            i += c == '\r';
            row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            wasQuoted = false;
        } else {
            if (wasQuoted) {
                ok = false;
            }
            field += c;
        }
    }
    if (quoted || !field.empty() || !row.empty()) {
        ok = ok && !quoted;
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}
