// The libFuzzer entry of one target; the build names the check.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZARK_FUZZ_CHECK(data, size);
    return 0;
}
