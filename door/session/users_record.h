// The caller's record in the BBS users file: read into door_session.user,
// fields put back into the raw record, and the record written back in place
// at the end of the session (never the sysop's record 1).
#pragma once
#include <cstdint>

constexpr uint16_t USERS_RECORD_SIZE = 400;
constexpr uint16_t USERS_OLD_RECORD_SIZE = 256;  // older PCBOARD.SYS layout

// Reads record door_session.user_record_number. Returns 0, 4 (cannot open),
// 5 (cannot position to the record), 6 (cannot read it) or 9 (out of memory).
// The file stays open (users_open) for the write-back.
int read_users_record(const char* path, uint16_t record_size);

// Copies one field of door_session.user back into the raw record and marks
// it dirty. Returns 0; 1 without change for an address that is not the
// start of a field nor inside msg_pointers, or when no record was read;
// 1 with users_dirty cleared in the older layout, which is never written.
int put_users_field(void* field_address);

// door_exit's step: when read_users_file is on, the layout is the current
// one, the record is dirty and is not record 1, writes the raw record at the
// record's start; closes the file in every case where it is open.
void users_record_write_back();
