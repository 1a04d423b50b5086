// The configuration record as the program's start-up takes it: read from
// the file, applied, and handed to door_init with the port argument, the
// start-up message built for a failure. Every value kept from the record
// ends within its width whatever the file holds.
#define FUZZ_TARGET_NAME "config"
#include <cstring>
#include <string>

#include "app/config.h"
#include "app/startup.h"
#include "door/core/door_session.h"
#include "door/session/door_init.h"
#include "fuzz/harness.h"
#include "fuzz/session_fields.h"

namespace zark_fuzz {
namespace {

// A local DOOR.SYS for the configurations that name it.
const char local_door_sys[] =
    "COM0:\r\n0\r\n8\r\n1\r\n2400\r\nY\r\nN\r\nN\r\nN\r\nJANE CALLER\r\nTESTVILLE\r\n\r\n\r\n"
    "PASSWORD\r\n20\r\n1\r\n01-01-91\r\n3600\r\n60\r\nGR\r\n23\r\nN\r\n";

std::string field(const std::string& record, size_t offset, size_t width) {
    std::string f = offset < record.size() ? record.substr(offset, width) : std::string();
    f.resize(width, '\0');
    return f.substr(0, f.find('\0'));
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

}  // namespace

void check_config(const uint8_t* data, size_t size) {
    Input in(data, size);
    const bool with_port_arg = in.byte() & 1;
    const std::string port_arg = in.text(20);
    const std::string record = in.rest();

    begin_input();
    InDriveFolder here;  // relative drop paths stay in the scratch folder
    write_file("ZARK.CFG", record);
    write_file("DOOR.SYS", local_door_sys);
    line_incoming() = "FUZZ CALLER\r";

    ZarkConfig rec;
    FUZZ_CHECK(config_read("C:\\ZARK.CFG", &rec) == 0, "an existing configuration file reads");
    config_apply(rec);

    const ZarkSettings& z = zark_settings;
    FUZZ_CHECK(terminated(z.drop_path, sizeof z.drop_path) &&
                   terminated(z.sysop_name, sizeof z.sysop_name) &&
                   terminated(z.editor1, sizeof z.editor1) &&
                   terminated(z.editor2, sizeof z.editor2) &&
                   terminated(z.edit_password, sizeof z.edit_password) &&
                   terminated(z.bulletin_path, sizeof z.bulletin_path) &&
                   terminated(z.bulletin_ansi_path, sizeof z.bulletin_ansi_path) &&
                   terminated(z.sysop_line, sizeof z.sysop_line) &&
                   terminated(door_session.bbs_name, sizeof door_session.bbs_name),
               "every kept value ends within its width");
    const std::string drop_path = field(record, 0, 25);
    FUZZ_CHECK(drop_path == z.drop_path, "the drop path is the field up to its NUL or width");
    FUZZ_CHECK(field(record, 25, 63) == door_session.bbs_name, "the board's name is the field");
    FUZZ_CHECK(field(record, 88, 26) == z.sysop_name && field(record, 114, 26) == z.editor1 &&
                   field(record, 140, 26) == z.editor2 && field(record, 166, 9) == z.edit_password,
               "names and password are their fields");
    FUZZ_CHECK(field(record, 175, 25) == z.bulletin_path &&
                   std::string(z.bulletin_path) + "g" == z.bulletin_ansi_path,
               "the ANSI bulletin is the plain path and a g");
    FUZZ_CHECK(std::string("SysOp: ") + z.sysop_name == z.sysop_line, "the sysop line");

    // As the program's entry hands them over: 13 characters of the port.
    char port[14];
    copy_field(port, port_arg.c_str(), sizeof port - 1);
    // A host path, or one that climbs, could name a real file outside the
    // scratch folder, and door_exit writes PCBOARD.SYS back.
    if (drop_path.find('/') != std::string::npos || drop_path.find("..") != std::string::npos) {
        end_input();
        return;
    }
    const int rc = door_init(zark_settings.drop_path, with_port_arg ? port : "", nullptr);
    FUZZ_CHECK(upper(drop_path) == z.drop_path, "door_init upper-cases the path, a-z only");
    FUZZ_CHECK(rc >= 0 && rc <= 9, "a start-up result from the table");
    if (rc != 0) {
        char buffer[STARTUP_MESSAGE_SIZE];
        const char* text = startup_message(rc, z.drop_path, port_arg.c_str(), buffer);
        FUZZ_CHECK(text == buffer && std::strlen(text) < STARTUP_MESSAGE_SIZE && text[0] != '\0',
                   "every failure has its message, within its buffer");
        if (rc <= 3) {
            std::string whole = std::string(text);
            FUZZ_CHECK(whole.size() >= drop_path.size() &&
                           whole.compare(whole.size() - drop_path.size(), std::string::npos,
                                         z.drop_path) == 0,
                       "a drop-file failure names the path");
        }
    } else {
        check_session_fields(FUZZ_TARGET_NAME);
        door_exit();
    }
    end_input();
}

}  // namespace zark_fuzz
