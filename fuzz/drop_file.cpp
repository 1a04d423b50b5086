// A drop file of each kind, as the BBS would leave it on drive C:, through
// door_init (the event and older-layout time adjustments included) and
// door_exit (the PCBOARD.SYS write-back). Only PCBOARD.SYS is ever written,
// and then only where the caller's time or the blanked caller lives.
#define FUZZ_TARGET_NAME "drop_file"
#include <cstring>
#include <string>

#include "door/console/time_keeping.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/dos/dos.h"
#include "door/serial/com.h"
#include "door/session/door_init.h"
#include "door/session/drop_file.h"
#include "door/session/users_record.h"
#include "fuzz/harness.h"
#include "fuzz/session_fields.h"

namespace zark_fuzz {
namespace {

// The drop-file names the first input byte chooses from.
const char* const drop_names[] = {
    "PCBOARD.SYS", "DOOR.SYS", "DORINFO1.DEF", "CALLINFO.BBS", "GENERIC.SYS", "DOOR32.SYS",
};
constexpr size_t DROP_NAME_COUNT = sizeof drop_names / sizeof drop_names[0];

// A users file the PCBOARD.SYS and DOOR.SYS sessions may read: three
// records of the current size, blank text and zero numbers.
std::string users_file() {
    std::string record(USERS_RECORD_SIZE, ' ');
    std::memset(&record[100], 0, USERS_RECORD_SIZE - 100);
    return record + record + record;
}

struct Vectors {
    pc::IntHandler v[4];
    bool operator==(const Vectors& o) const { return std::memcmp(v, o.v, sizeof v) == 0; }
};

Vectors vectors_now() {
    return Vectors{{pc::dos_get_vector(0x08), pc::dos_get_vector(0x10), pc::dos_get_vector(0x21),
                    pc::dos_get_vector(0x23)}};
}

void put16(std::string& b, size_t at, int16_t v) {
    if (at < b.size()) b[at] = char(uint16_t(v) & 0xFF);
    if (at + 1 < b.size()) b[at + 1] = char(uint16_t(v) >> 8);
}

}  // namespace

void check_drop_file(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t kind = in.byte();
    const uint8_t options = in.byte();
    const int hour = in.byte() % 24;
    const int minute = in.byte() % 60;
    const std::string typed_name = in.text(40);
    const std::string contents = in.rest();
    const std::string name = drop_names[kind % DROP_NAME_COUNT];
    const bool with_users = options & 1;
    const bool goodbye = options & 2;

    begin_input(hour, minute);
    write_file(name, contents);
    if (with_users) write_file("USERS", users_file());
    const std::string users_before = users_file();
    line_incoming() = typed_name + "\r";  // GENERIC.SYS asks the caller's name
    door_session.read_users_file = with_users ? 1 : 0;

    const Vectors before = vectors_now();
    char path[32];
    std::snprintf(path, sizeof path, "c:\\%s", name.c_str());
    const int rc = door_init(path, with_users ? "C:\\USERS" : "", nullptr);

    std::string now;
    FUZZ_CHECK(read_file(name, &now) && now == contents, "door_init never writes the drop file");
    FUZZ_CHECK(rc != 1 && rc != 3, "an existing file of a known kind opens");
    FUZZ_CHECK(rc >= 0 && rc <= 9, "a start-up result from the table");
    if (rc != 0) {
        FUZZ_CHECK(com_state.vectors_hooked == 0 && vectors_now() == before,
                   "a failed start hooks no vector");
        end_input();
        return;
    }

    const DoorSession& s = door_session;
    check_session_fields(FUZZ_TARGET_NAME);
    FUZZ_CHECK(s.drop_kind != DROP_NONE, "a started session knows its drop-file kind");
    FUZZ_CHECK(!s.read_users_file || s.drop_kind == DROP_PCBOARD || s.drop_kind == DROP_DOORSYS ||
                   s.drop_kind == DROP_DOOR32,
               "only PCBOARD.SYS, DOOR.SYS and DOOR32.SYS sessions read the users file");
    (void)door_time_left();  // the sanitizers watch the clock arithmetic

    // What door_exit is to write back: the image as the session holds it,
    // with the credit stored or the caller blanked.
    const bool pcboard = s.drop_kind == DROP_PCBOARD && !s.drop_closed;
    std::string expected = contents;
    if (pcboard) {
        FUZZ_CHECK(
            s.drop_image != nullptr && s.drop_image_size <= PCBOARD_IMAGE_SIZE &&
                s.drop_image_size ==
                    (contents.size() < PCBOARD_IMAGE_SIZE ? contents.size() : PCBOARD_IMAGE_SIZE),
            "the image holds the bytes read");
        std::string image(reinterpret_cast<const char*>(s.drop_image), PCBOARD_IMAGE_SIZE);
        for (size_t i = 0; i < s.drop_image_size; ++i) {
            bool minutes_left = !s.pcb_old_layout && (i == PCBOARD_MINUTES_LEFT_OFFSET ||
                                                      i == PCBOARD_MINUTES_LEFT_OFFSET + 1);
            FUZZ_CHECK(minutes_left || image[i] == contents[i],
                       "the image is the file, but for the minutes left");
        }
        if (goodbye) {
            for (size_t i = 9; i <= 127; ++i) image[i] = ' ';
        } else {
            put16(image, s.pcb_old_layout ? PCBOARD_OLD_CREDIT_OFFSET : PCBOARD_CREDIT_OFFSET,
                  int16_t(s.time_credit_start + s.time_credit));
        }
        expected.replace(0, s.drop_image_size, image, 0, s.drop_image_size);
    }

    exit_reason = goodbye ? EXIT_GOODBYE : EXIT_NORMAL;
    door_exit();

    FUZZ_CHECK(read_file(name, &now) && now == expected,
               pcboard ? "PCBOARD.SYS gets back its image with the time or the blanks"
                       : "a text drop file is never written");
    if (with_users) {
        FUZZ_CHECK(read_file("USERS", &now) && now == users_before,
                   "an unchanged users record is not written");
    }
    FUZZ_CHECK(vectors_now() == before, "door_exit puts every vector back");
    uint16_t h = 0;
    FUZZ_CHECK(pc::dos_open(path, pc::DOS_READ | pc::DOS_DENY_ALL, &h) == 0,
               "door_exit leaves the drop file closed");
    pc::dos_close(h);
    end_input();
}

}  // namespace zark_fuzz
