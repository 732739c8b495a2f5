#pragma once
// CSV as RFC 4180 writes it, for the rows that leave the program for R, Python or a
// spreadsheet: comma-separated, each row ended by CR LF.
#include <string>
#include <vector>

// A field, in double quotes (with each quote doubled) when it holds a comma, a quote, a
// semicolon, a CR or LF, or starts or ends with a space: readers that split on semicolons,
// or trim, then still see the whole text.
// A text a spreadsheet would run as a formula (one that starts with =, +, -, @, a tab or a
// CR) gets an apostrophe in front, so that it is shown as the text it is; a plain number
// such as -12 or +3.5 is left as it is and stays a number.
std::string CsvField(const std::string& text);
// The fields joined by commas, with the row's CR LF.
std::string CsvRow(const std::vector<std::string>& fields);
// A pressure or rate in mmHg or beats per minute; empty when the value is not shown (-1).
std::string CsvNumber(int value);
