#include "door/core/com_state.h"

ComState com_state;

void com_state_reset() {
    com_state = ComState{};
    com_state.fossil_init_fn = 0x1C00;
}
