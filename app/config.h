// The door's configuration file: one 206-byte record of NUL-terminated text
// fields, and the values kept from it for the whole run.
#pragma once
#include <cstddef>
#include <cstdint>

struct ZarkConfig {
    char drop_path[25];
    char bbs_name[63];
    char sysop_name[26];
    char editor1[26];
    char editor2[26];
    char edit_password[9];
    char bulletin_path[25];
    char reserved[6];
};

constexpr size_t ZARK_CONFIG_SIZE = 206;

static_assert(sizeof(ZarkConfig) == ZARK_CONFIG_SIZE);
static_assert(offsetof(ZarkConfig, drop_path) == 0);
static_assert(offsetof(ZarkConfig, bbs_name) == 25);
static_assert(offsetof(ZarkConfig, sysop_name) == 88);
static_assert(offsetof(ZarkConfig, editor1) == 114);
static_assert(offsetof(ZarkConfig, editor2) == 140);
static_assert(offsetof(ZarkConfig, edit_password) == 166);
static_assert(offsetof(ZarkConfig, bulletin_path) == 175);
static_assert(offsetof(ZarkConfig, reserved) == 200);

// Values kept from the record. Each has one byte more than its field, so a
// field that fills its whole width without a NUL is kept whole and still
// ends with a NUL here.
struct ZarkSettings {
    char drop_path[26];
    char sysop_name[27];
    char editor1[27];
    char editor2[27];
    char edit_password[10];
    char bulletin_path[26];
    char bulletin_ansi_path[27];  // bulletin_path with "g" appended
    char sysop_line[34];          // "SysOp: " and the sysop name
};

extern ZarkSettings zark_settings;

// The record from the first bytes of a file: a short file leaves the missing
// fields (and the rest of a field cut short) empty.
void config_from_bytes(const void* data, size_t length, ZarkConfig* record);

// Copies a text field that may lack its NUL: it ends at the NUL or at the
// width, whichever comes first. dest has room for width + 1 bytes.
void copy_field(char* dest, const char* field, size_t width);

// Fills zark_settings and the session's bbs_name from the record.
void config_apply(const ZarkConfig& record);

// Reads the record from the file through DOS. 0, or 1 when the file cannot
// be opened or read.
int config_read(const char* path, ZarkConfig* record);
