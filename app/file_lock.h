// A lock between the nodes of a board: a lock file held open deny-all by one
// process at a time. The host's file locks go with the process that holds
// them, so a node that crashes or is killed never leaves the lock taken.
// Something deleting or replacing the lock file (a clean-up of odd names)
// must not give two nodes a lock each: a lock is held only while the file
// held open is still the one at the lock's name.
#pragma once
#include <cstdint>

// How long a node waits for another node's save before it gives up.
constexpr uint32_t FILE_LOCK_WAIT_MS = 3000;

// One attempt, no waiting: 0, or the DOS error (32 while another node holds
// the lock). The lock file is made when it is missing.
int file_lock_try(const char* lock_path, uint16_t* handle);

// Takes the lock, waiting up to FILE_LOCK_WAIT_MS for it. 0, or the DOS
// error of the last attempt.
int file_lock_take(const char* lock_path, uint16_t* handle);

// Whether the lock taken is still this node's alone: false once the lock
// file has been deleted or replaced, since another node may then have
// taken a lock of its own on the new file. Whatever the lock guards is
// checked with this just before it is committed.
bool file_lock_held(const char* lock_path, uint16_t handle);

// Gives the lock back. The lock file stays: deleting it while another node
// waits on it would let a third node take a second lock on a new file.
void file_lock_drop(uint16_t handle);
