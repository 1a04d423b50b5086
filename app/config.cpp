#include "app/config.h"

#include <cstring>

#include "door/core/door_session.h"
#include "door/platform/dos/dos.h"

ZarkSettings zark_settings;

void config_from_bytes(const void* data, size_t length, ZarkConfig* record) {
    std::memset(record, 0, sizeof *record);
    if (length > sizeof *record) length = sizeof *record;
    if (length > 0) std::memcpy(record, data, length);
}

void copy_field(char* dest, const char* field, size_t width) {
    size_t n = strnlen(field, width);
    std::memcpy(dest, field, n);
    dest[n] = '\0';
}

namespace {

void copy_into(char* dest, size_t dest_size, const char* field, size_t width) {
    copy_field(dest, field, width < dest_size ? width : dest_size - 1);
}

}  // namespace

void config_apply(const ZarkConfig& rec) {
    ZarkSettings& s = zark_settings;
    copy_into(s.drop_path, sizeof s.drop_path, rec.drop_path, sizeof rec.drop_path);
    copy_into(door_session.bbs_name, sizeof door_session.bbs_name, rec.bbs_name,
              sizeof rec.bbs_name);
    copy_into(s.sysop_name, sizeof s.sysop_name, rec.sysop_name, sizeof rec.sysop_name);
    copy_into(s.editor1, sizeof s.editor1, rec.editor1, sizeof rec.editor1);
    copy_into(s.editor2, sizeof s.editor2, rec.editor2, sizeof rec.editor2);
    copy_into(s.edit_password, sizeof s.edit_password, rec.edit_password, sizeof rec.edit_password);
    copy_into(s.bulletin_path, sizeof s.bulletin_path, rec.bulletin_path, sizeof rec.bulletin_path);

    static const char prefix[] = "SysOp: ";
    const size_t name_len = strnlen(s.sysop_name, sizeof s.sysop_name - 1);
    static_assert(sizeof prefix - 1 + sizeof s.sysop_name <= sizeof s.sysop_line);
    std::memcpy(s.sysop_line, prefix, sizeof prefix - 1);
    std::memcpy(s.sysop_line + sizeof prefix - 1, s.sysop_name, name_len);
    s.sysop_line[sizeof prefix - 1 + name_len] = '\0';

    std::strcpy(s.bulletin_ansi_path, s.bulletin_path);
    std::strcat(s.bulletin_ansi_path, "g");
}

int config_read(const char* path, ZarkConfig* record) {
    uint16_t handle = 0;
    if (pc::dos_open(path, pc::DOS_READ | pc::DOS_DENY_NONE, &handle) != 0) return 1;
    unsigned char buffer[ZARK_CONFIG_SIZE];
    uint16_t got = 0;
    int rc = pc::dos_read(handle, buffer, sizeof buffer, &got);
    pc::dos_close(handle);
    if (rc != 0) return 1;
    config_from_bytes(buffer, got, record);
    return 0;
}
