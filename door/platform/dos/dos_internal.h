// Pieces of the int 21h handler kept in their own files; dos.cpp turns the
// register record into these calls. Every int result is DOS_OK or a DosError.
#pragma once
#include <sys/types.h>

#include <cstdint>

#include "door/platform/dos/dos.h"

namespace pc {

void dos_paths_reset(const DriveFolders& drives);
int dos_error_from_errno(int e);

// Files and handles (files.cpp).
int file_create(const char* path, uint16_t* handle);
int file_create_new(const char* path, uint16_t* handle, mode_t mode = 0666);
// *keeps: whether the new file, put in the old one's place, keeps its owner,
// group and links (true where there is no old file).
int file_create_replacement(const char* path, const char* replacing, uint16_t* handle, bool* keeps);
int file_open(const char* path, uint8_t mode, uint16_t* handle);
int file_close(uint16_t handle);
int file_read(uint16_t handle, void* buf, uint16_t count, uint16_t* got);
int file_write(uint16_t handle, const void* buf, uint16_t count, uint16_t* written);
int file_seek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t* position);
int file_delete(const char* path);
int file_rename(const char* from, const char* to);
int file_commit(uint16_t handle);
int file_same(uint16_t handle, const char* path, bool* same);
// With `conditional`, only while `to` stands for the file of handle
// `expected` (DOS_NO_FILE: for none) and `from` for the file of handle
// `written` (DOS_NO_FILE: not checked).
int file_replace(const char* from, const char* to, bool conditional = false,
                 uint16_t expected = DOS_NO_FILE, uint16_t written = DOS_NO_FILE);
void files_reset();

// Programs (exec.cpp).
int exec_program(const char* program, const char* args, int* exit_code, int terminal_fd = -1);

}  // namespace pc
