// Drop-file intake: which kind of drop file the BBS passed (PCBOARD.SYS,
// DOOR.SYS, DOOR32.SYS, DORINFOn.DEF, CALLINFO.BBS, GENERIC.SYS), and the reader
// of the fixed-layout PCBOARD.SYS record, which stays open deny-all so that
// door_exit can write the caller's time back into it.
#pragma once
#include <cstdint>

#include "door/core/door_session.h"

constexpr uint16_t PCBOARD_IMAGE_SIZE = 160;
constexpr uint16_t PCBOARD_CREDIT_OFFSET = 78;         // current layout
constexpr uint16_t PCBOARD_OLD_CREDIT_OFFSET = 119;    // older layout
constexpr uint16_t PCBOARD_MINUTES_LEFT_OFFSET = 109;  // current layout only

// Upper-cases the path in place and records the kind in
// door_session.drop_kind (and, for DORINFOn.DEF, the node digit in
// node_text[0]). Returns 0, or 3 when the path names none of the kinds.
int drop_file_recognise(char* path);

// The drop-file names the door accepts, for a message to the sysop when
// recognition fails (code 3): "PCBOARD.SYS, DOOR.SYS, DOOR32.SYS, ...".
const char* drop_kinds_accepted();

// Recognition followed by the matching reader: what door_init runs first.
// Returns 0, 1 (cannot open), 2 (cannot read, empty, no caller), 3 (unknown
// kind) or 9 (out of memory).
int read_drop_file(char* path);

// Returns 0, 1, 2 or 9 as above. On success the image (160 bytes, the bytes
// the file lacked read as zeros) is door_session.drop_image and the handle
// stays open in door_session.drop_handle (drop_open = 1).
int read_pcboard_sys(const char* path);

// Helpers for door_exit's write-back decisions; they change the image only.
void pcboard_blank_caller();                 // bytes 9 to 127 to blanks
void pcboard_store_credit(int16_t minutes);  // 78, or 119 in the older layout

// Writes the image from offset 0 with the number of bytes read and closes
// the file. Does nothing when no PCBOARD.SYS is held open. Errors are not
// reported: a failing write leaves the file as the write left it.
void pcboard_write_back();

// The port digit of a drop file into com_port_text and com_port.
void store_port_digit(char ch);

// Microsoft Binary Format single-precision real to whole seconds,
// truncating toward zero (exposed for the tests).
int32_t mbf_to_whole(const uint8_t bytes[4]);
