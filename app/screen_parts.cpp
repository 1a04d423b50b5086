#include "app/screen_parts.h"

#include <cstring>

#include "door/console/output.h"
#include "door/console/time_keeping.h"
#include "door/core/door_session.h"

void draw_rule(int indent, int length) {
    char rule[2 + 80 + 1] = "\n\r";
    std::memset(rule + 2, ' ', indent);
    std::memset(rule + 2 + indent, 0xC4, length);
    rule[2 + indent + length] = '\0';
    door_puts(rule);
}

void draw_title_heading() {
    door_set_color(15);
    door_clear_screen();
    door_set_color(12);
    door_puts("\n\n\n\r                    T h e   Z a r k   L i s t   D o o r");
    door_set_color(15);
    draw_rule(20, 35);
}

void draw_time_line() {
    door_goto_xy(22, 3);
    door_set_color(10);
    door_puts("( ");
    door_set_color(15);
    door_printf("%d", door_time_used() + door_session.time_used_today);
    door_set_color(10);
    door_puts(" used, ");
    door_set_color(15);
    door_printf("%d", door_time_left() + door_session.time_credit);
    door_set_color(10);
    door_puts(" left)");
}
