// Who may change or delete an entry: the caller who entered it, and the
// caller the BBS names "SYSOP ".
#pragma once
#include "app/zark_list.h"

// The caller's name against the entry's entered_by, exactly (case and
// trailing blanks count).
bool caller_may_change(const ZarkEntry& entry);
