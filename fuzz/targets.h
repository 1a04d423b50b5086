// The per-input checks, one per fuzz target, and the table of them that
// the replay test walks.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zark_fuzz {

using CheckFn = void (*)(const uint8_t* data, size_t size);

#define ZARK_FUZZ_TARGET(name) void check_##name(const uint8_t* data, size_t size);
#include "fuzz/targets.def"
#undef ZARK_FUZZ_TARGET

struct Target {
    const char* name;
    CheckFn check;
};

inline constexpr Target targets[] = {
#define ZARK_FUZZ_TARGET(name) {#name, check_##name},
#include "fuzz/targets.def"
#undef ZARK_FUZZ_TARGET
};

}  // namespace zark_fuzz
