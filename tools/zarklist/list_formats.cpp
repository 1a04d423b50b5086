#include "tools/zarklist/list_formats.h"

#include <csv.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

std::string csv_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The parser's state while it hands over fields and rows.
struct CsvReading {
    std::vector<std::string> fields;
    std::vector<const EntryField*> columns;
    std::string header_error;
    bool in_header = true;
    std::vector<ImportRow>* rows;
    int rows_read = 0;  // the header included
};

// Line and column (from 1, counting characters) of a byte of the file.
std::string line_and_column(std::string_view bytes, size_t at) {
    at = std::min(at, bytes.size());
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at; i++) {
        if (bytes[i] == '\n') {
            line++;
            column = 1;
        } else if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
            column++;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Where the parser stands, in the rows an import names.
std::string csv_place(const CsvReading& r) {
    std::string field = "field " + std::to_string(r.fields.size() + 1);
    if (r.rows_read == 0) return "the header, " + field;
    return "row " + std::to_string(r.rows_read) + ", " + field;
}

std::string check_header(const std::vector<std::string>& header) {
    for (size_t i = 0; i < header.size(); i++) {
        if (find_entry_field(header[i]) == nullptr)
            return "its header names " + quoted(header[i]) + ", which is not a field of the record";
        for (size_t j = 0; j < i; j++)
            if (find_entry_field(header[j]) == find_entry_field(header[i]))
                return "its header names " + quoted(header[i]) + " twice";
    }
    return std::string();
}

void csv_field(void* data, size_t length, void* reading) {
    auto* r = static_cast<CsvReading*>(reading);
    r->fields.emplace_back(static_cast<const char*>(data), data ? length : 0);
}

void csv_row_end(int, void* reading) {
    auto* r = static_cast<CsvReading*>(reading);
    r->rows_read++;
    if (r->in_header) {
        r->in_header = false;
        r->header_error = check_header(r->fields);
        for (const std::string& name : r->fields) r->columns.push_back(find_entry_field(name));
    } else if (r->header_error.empty()) {
        ImportRow row{int(r->rows->size()) + 1, {}, {}};
        if (r->fields.size() != r->columns.size())
            row.error = "has " + std::to_string(r->fields.size()) + " values, the header names " +
                        std::to_string(r->columns.size());
        else
            for (size_t i = 0; i < r->fields.size(); i++)
                row.texts[size_t(r->columns[i] - entry_fields)] = r->fields[i];
        r->rows->push_back(row);
    }
    r->fields.clear();
}

// A first pass that only finds where the text stops being JSON: the parser
// reports the byte, and its own words for what it found there. The words end
// in what it read last, which may be a whole huge value: that part is cut.
struct JsonCheck : nlohmann::json_sax<Json> {
    size_t at = 0;
    std::string why;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& ex) override {
        at = position > 0 ? position - 1 : 0;
        std::string words = ex.what();
        size_t column = words.find("column ");
        size_t colon = words.find(": ", column == std::string::npos ? 0 : column);
        if (colon != std::string::npos) words.erase(0, colon + 2);
        size_t last = words.find("; last read:");
        if (last != std::string::npos) words.erase(last);
        why = words + ", near " + quoted(last_token);
        return false;
    }
};

// Blanks are part of a value: a name may end in one, and the door compares
// names exactly.
int no_space(unsigned char) { return 0; }

}  // namespace

std::string list_csv(const ZarkList& list) {
    std::string out;
    for (int i = 0; i < ENTRY_FIELD_COUNT; i++)
        out += (i ? "," : "") + std::string(entry_fields[i].name);
    out += "\n";
    for (int e = 0; e < list.entry_count; e++) {
        for (int i = 0; i < ENTRY_FIELD_COUNT; i++)
            out += (i ? "," : "") + csv_quoted(field_text(list.entries[e], entry_fields[i]));
        out += "\n";
    }
    return out;
}

std::string list_json(const ZarkList& list) {
    std::string out = "[";
    for (int e = 0; e < list.entry_count; e++)
        out += std::string(e ? ",\n  " : "\n  ") + entry_json(list.entries[e]);
    return out + (list.entry_count ? "\n]\n" : "]\n");
}

std::string read_csv_rows(const std::string& file, std::vector<ImportRow>* rows) {
    // Spreadsheets begin their UTF-8 with a byte order mark.
    std::string_view bytes = file;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) return "out of memory";
    csv_set_space_func(&parser, no_space);
    CsvReading reading;
    reading.rows = rows;
    std::string why;
    size_t taken = csv_parse(&parser, bytes.data(), bytes.size(), csv_field, csv_row_end, &reading);
    if (taken != bytes.size())
        why = "it is not CSV at " + line_and_column(bytes, taken) + " (" + csv_place(reading) +
              "): " + csv_strerror(csv_error(&parser)) +
              " (a quote within a value is written twice, the value in quotes)";
    else if (csv_fini(&parser, csv_field, csv_row_end, &reading) != 0)
        why = "it is not CSV: it ends within a quoted value (" + csv_place(reading) +
              "), whose closing quote is missing";
    csv_free(&parser);
    if (why.empty() && reading.in_header) why = "it is empty: the first line names the columns";
    if (why.empty()) why = reading.header_error;
    if (!why.empty()) rows->clear();
    return why;
}

std::string read_json_rows(const std::string& bytes, std::vector<ImportRow>* rows) {
    JsonCheck check;
    if (!Json::sax_parse(bytes, &check))
        return "it is not JSON at " + line_and_column(bytes, check.at) + " (byte offset " +
               std::to_string(check.at) + "): " + check.why;
    Json doc = Json::parse(bytes, nullptr, false);
    if (doc.is_discarded()) return "it is not JSON";
    if (!doc.is_array()) return "it is not a JSON array of entries";
    for (const Json& item : doc) {
        ImportRow row{int(rows->size()) + 1, {}, {}};
        if (!item.is_object()) {
            row.error = "is not an object of fields";
        } else {
            for (const auto& [key, value] : item.items()) {
                const EntryField* f = find_entry_field(key);
                if (f == nullptr) {
                    row.error = "names " + quoted(key) + ", which is not a field of the record";
                    break;
                }
                if (!value.is_string()) {
                    row.error = quoted(key) + " is not a text";
                    break;
                }
                row.texts[size_t(f - entry_fields)] = value.get<std::string>();
            }
        }
        rows->push_back(row);
    }
    return std::string();
}

std::string read_zark_rows(const std::string& bytes, std::vector<ImportRow>* rows) {
    size_t count = bytes.size() / ZARK_ENTRY_SIZE;
    for (size_t i = 0; i < count; i++) {
        ZarkEntry e;
        std::memcpy(&e, bytes.data() + i * ZARK_ENTRY_SIZE, sizeof e);
        ImportRow row{int(i) + 1, {}, {}};
        for (int f = 0; f < ENTRY_FIELD_COUNT; f++)
            row.texts[size_t(f)] = field_text(e, entry_fields[f]);
        rows->push_back(row);
    }
    if (bytes.size() % ZARK_ENTRY_SIZE != 0)
        return "it is " + std::to_string(bytes.size()) + " bytes, not a whole number of " +
               std::to_string(ZARK_ENTRY_SIZE) + "-byte records: is it a zark.dat?";
    return std::string();
}
