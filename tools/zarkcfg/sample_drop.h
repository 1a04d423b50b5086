// The drop file a Linux BBS writes when a caller opens the door, made up
// for checking a node before any caller has logged in
// (zarkcfg check --sample-drop KIND): its file name in the BBS's own case,
// its line ends, the line type, the minutes and the rate, and the caller's
// name on the line where that BBS puts it.
#pragma once
#include <string>

struct SampleBbs;

// The BBS a --sample-drop value names; null when it names none.
const SampleBbs* sample_bbs(const std::string& kind);

// The values --sample-drop takes, for the usage and its refusal.
const char* sample_bbs_kinds();

struct SampleDrop {
    std::string file_name;  // as the BBS names it on the host
    std::string bytes;
    std::string bbs;         // the BBS's name, for the report
    std::string written_as;  // how the BBS writes it, in words
    std::string name_note;   // which of the user's names the BBS writes, and where
    // What this BBS's file does to the door, when it is wrong for it
    // whatever the settings; empty when nothing is.
    std::string problem;
    // The drop file the BBS's recipe has the door read, when the drop path
    // names another one; empty when it names that one.
    std::string other_recipe;
};

// The file the configured drop path names (DOOR.SYS or DOOR32.SYS, from
// its last component), as `bbs` writes it for a remote caller whose name,
// as typed at sign-up, is `caller`. False, with the reason in
// out->problem, when the sample has no such file for that BBS.
bool sample_drop(const SampleBbs& bbs, const std::string& drop_name, const std::string& caller,
                 SampleDrop* out);
