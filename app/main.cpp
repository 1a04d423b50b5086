#include <cstdlib>

#include "app/startup.h"
#include "door/platform/machine.h"

int main(int argc, char** argv)
{
    pc::boot(pc::config_from_env());
    // Registered first so that it runs last, after the door's own exit hook
    // has said farewell through the machine.
    std::atexit(pc::shutdown);
    return zark_main(argc, argv);
}
