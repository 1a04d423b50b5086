// zarkcfg check: the door's start-up dry run, on the door's own virtual PC
// and readers, reported in words for the sysop.
#pragma once

// The configuration file and the port specification as the BBS would pass
// them (port_spec may be null). With sample_kind (a BBS sample_bbs knows;
// null for none) the drop file that BBS would write for `caller` (code
// page 437; null for a caller who is neither the sysop nor an editor) is
// made in a temporary folder that stands for the drop path's drive while
// the drop file is read, then removed. Prints the report on standard
// output and returns 0 when the door would start and could write its
// files, 1 when a problem was named.
int command_check(const char* config_path, const char* port_spec, const char* sample_kind,
                  const char* caller);
