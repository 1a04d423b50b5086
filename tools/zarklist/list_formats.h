// The list as CSV and JSON for other programs, and the rows an import reads
// from CSV, JSON or another board's zark.dat.
#pragma once
#include <string>
#include <vector>

#include "app/zark_list.h"
#include "tools/zarklist/entry_text.h"

// CSV: a header line of the field names, then one line per entry, every
// value quoted. JSON: an array of one object per entry, keyed by the field
// names. Both in the list's order.
std::string list_csv(const ZarkList& list);
std::string list_json(const ZarkList& list);

struct ImportRow {
    int number;         // from 1, as the file counts its rows
    EntryTexts texts;   // the values the row gives
    std::string error;  // why the row cannot be taken at all
};

// The rows of a file; an empty text, or why the file as a whole cannot be
// read (then no row is taken).
std::string read_csv_rows(const std::string& bytes, std::vector<ImportRow>* rows);
std::string read_json_rows(const std::string& bytes, std::vector<ImportRow>* rows);
std::string read_zark_rows(const std::string& bytes, std::vector<ImportRow>* rows);
