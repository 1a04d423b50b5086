// List maintenance behind the password: add, edit, delete.
#pragma once

// Returns when the caller leaves it.
void maintenance_menu();
