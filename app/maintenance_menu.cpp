#include "app/maintenance_menu.h"

// Not built yet: the maintenance menu arrives with the next piece of work;
// until then a correct password leads straight back to the main menu.
void maintenance_menu() {}
