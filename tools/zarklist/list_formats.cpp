#include "tools/zarklist/list_formats.h"

#include <csv.h>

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
};

std::string check_header(const std::vector<std::string>& header) {
    for (size_t i = 0; i < header.size(); i++) {
        if (find_entry_field(header[i]) == nullptr)
            return "its header names \"" + header[i] + "\", which is not a field of the record";
        for (size_t j = 0; j < i; j++)
            if (find_entry_field(header[j]) == find_entry_field(header[i]))
                return "its header names " + header[i] + " twice";
    }
    return std::string();
}

void csv_field(void* data, size_t length, void* reading) {
    auto* r = static_cast<CsvReading*>(reading);
    r->fields.emplace_back(static_cast<const char*>(data), data ? length : 0);
}

void csv_row_end(int, void* reading) {
    auto* r = static_cast<CsvReading*>(reading);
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
    if (csv_parse(&parser, bytes.data(), bytes.size(), csv_field, csv_row_end, &reading) !=
            bytes.size() ||
        csv_fini(&parser, csv_field, csv_row_end, &reading) != 0)
        why = std::string("it is not CSV: ") + csv_strerror(csv_error(&parser));
    csv_free(&parser);
    if (why.empty() && reading.in_header) why = "it is empty: the first line names the columns";
    if (why.empty()) why = reading.header_error;
    if (!why.empty()) rows->clear();
    return why;
}

std::string read_json_rows(const std::string& bytes, std::vector<ImportRow>* rows) {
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
                    row.error = "names \"" + key + "\", which is not a field of the record";
                    break;
                }
                if (!value.is_string()) {
                    row.error = key + " is not a text";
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
