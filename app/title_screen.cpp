#include <cstring>

#include "app/config.h"
#include "app/session_end.h"
#include "app/title_screen.h"
#include "app/zark_list.h"
#include "door/console/input.h"
#include "door/console/output.h"
#include "door/core/door_session.h"

namespace {

// The title's letters, each sent with the blanks before it in its own colour.
struct TitlePiece {
    const char* text;
    int16_t color;
};

const TitlePiece title_pieces[] = {
    {"                   T", 15},
    {" h", 5},
    {" e", 10},
    {"   Z", 11},
    {" a", 12},
    {" r", 13},
    {" k", 14},
    {"   L", 15},
    {" i", 5},
    {" s", 10},
    {" t", 11},
    {"   D", 12},
    {" o", 13},
    {" o", 14},
    {" r", 15},
};

// Column that centres a text on the title screen.
int16_t centred_column(const char* text) {
    return static_cast<int16_t>(39 - static_cast<int>(std::strlen(text) / 2));
}

}  // namespace

void title_screen() {
    door_clear_screen();

    door_set_color(12);
    door_puts_ansi(
        "\n\r                      "
        "\x1b[46m\x1b[1;33;41m  D I V O D    S O F T W A R E \x1b[40m");

    door_set_color(3);
    door_puts("\n\n\r                                 Presents");
    door_puts("\n\n\n\r");

    for (const TitlePiece& piece : title_pieces) {
        door_set_color(piece.color);
        door_puts(piece.text);
    }
    door_puts("\n\r");

    door_set_color(15);
    char line[19 + 37 + 4];
    std::memset(line, ' ', 19);
    std::memset(line + 19, 0xC4, 37);
    std::strcpy(line + 19 + 37, "\n\n\r");
    door_puts(line);

    door_set_color(4);
    door_puts_list("                                ", "VERSION  ", zark_version, "\n\r", nullptr);

    door_set_color(2);
    door_puts("                                < 08/22/91 >\n\n\r");

    door_set_color(12);
    door_goto_xy(18, centred_column(door_session.bbs_name));
    door_puts(door_session.bbs_name);
    door_set_color(9);
    door_goto_xy(19, centred_column(zark_settings.sysop_line));
    door_puts(zark_settings.sysop_line);

    zark_list_load();

    door_newline();
    door_set_color(11);
    door_goto_xy(22, 27);
    door_puts("Press <");
    door_set_color(12);
    door_puts_ansi("\x1b[5m");
    door_puts_ansi("any key");
    door_puts_ansi("\x1b[0m");
    door_set_color(11);
    door_puts("> to continue  ");

    while (door_get_key() == 0) {
    }
}
