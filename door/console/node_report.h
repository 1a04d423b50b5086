// What a sysop's list of nodes shows about this one: filled by the platform's
// request from the session record, the clock and the inactivity counters.
#pragma once

// From the start of the session on (door_init).
void door_node_report_install();
