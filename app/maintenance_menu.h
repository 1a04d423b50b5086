// List maintenance behind the password: add, edit, delete, and the
// condensed list.
#pragma once

// Returns when the caller leaves it for the main menu: with "Q", after an
// add whose save failed, or when the condensed list was stopped at a page.
void maintenance_menu();
