#include "data/csv_text.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, digits with at most one decimal point among or before them.
bool IsPlainNumber(const std::string& text) {
    std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i])) {
            digits = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

// What spreadsheets take as the start of a formula (a tab or CR may hide one after it).
bool StartsLikeFormula(const std::string& text) {
    return !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos &&
           !IsPlainNumber(text);
}

} // namespace

std::string CsvField(const std::string& field) {
    const std::string text = StartsLikeFormula(field) ? "'" + field : field;
    bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ');
    quote = quote || text.find_first_of(",\";\r\n") != std::string::npos;
    if (!quote) {
        return text;
    }
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"') {
            out += '"';
        }
        out += ch;
    }
    return out + '"';
}

std::string CsvRow(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) {
            out += ',';
        }
        out += CsvField(fields[i]);
    }
    return out + "\r\n";
}

std::string CsvNumber(int value) { return value < 0 ? std::string() : std::to_string(value); }
