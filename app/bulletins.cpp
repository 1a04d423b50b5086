#include "app/bulletins.h"

// Not built yet: the bulletin files arrive with the next piece of work.
void write_bulletins() {}
