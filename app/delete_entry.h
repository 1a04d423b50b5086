// Deleting one entry, asked on the maintenance menu's own screen.
#pragma once

// One question; a permitted number is deleted and saved at once.
void delete_entry();
