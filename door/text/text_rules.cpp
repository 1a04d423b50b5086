#include "door/text/text_rules.h"

#include <climits>

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

void ascii_upper_in_place(char* text) {
    for (char* p = text; *p; ++p) *p = ascii_upper(*p);
}

long parse_decimal(const char* text, size_t max_chars) {
    size_t k = 0;
    auto more = [&] { return text[k] && (max_chars == 0 || k < max_chars); };
    while (more() && (text[k] == ' ' || (text[k] >= '\t' && text[k] <= '\r'))) ++k;
    bool negative = false;
    if (more() && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
    long value = 0;
    for (; more() && text[k] >= '0' && text[k] <= '9'; ++k) {
        int digit = text[k] - '0';
        if (value > (LONG_MAX - digit) / 10) return negative ? -LONG_MAX : LONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

int16_t clamp_i16(long v) {
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    return int16_t(v);
}
