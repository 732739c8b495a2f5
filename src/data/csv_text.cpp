#include "data/csv_text.h"

std::string CsvField(const std::string& text) {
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
