// Who may change or delete an entry: the caller who entered it, and the
// board's sysop, as the BBS names him ("SYSOP ") or as the configuration
// names him.
#pragma once
#include "app/zark_list.h"

// The caller's name against the entry's entered_by, exactly (case and
// trailing blanks count); the sysop may change every entry.
bool caller_may_change(const ZarkEntry& entry);
