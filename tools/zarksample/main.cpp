// zarksample FILE: writes a small zark.dat of made-up entries for trying
// the door, through the door's own entry layout.
#include <cstdio>
#include <cstring>

#include "app/zark_list.h"

namespace {

struct Sample {
    const char* first_name;
    const char* last_name;
    const char* alias;
    const char* data_phone;
    const char* home_phone;
    const char* dl_number;
    const char* entered_by;
    const char* bbs_id;
    const char* comments[4];
    const char* entry_date;
};

// Invented people and numbers; the phone fields hold no dialable number.
const Sample samples[] = {
    {"QUENTIN", "ZARKOVSKY", "THE UPLOADER", "000-000-0001", "N/A", "N/A", "THE SYSOP", "DEMO",
     {"UPLOADS RENAMED COPIES OF OTHER PEOPLE'S FILES.", "CREDIT RATIO FARMING.", "", ""},
     "07/14/91"},
    {"MILDRED", "BLOOP", "N/A", "000-000-0002", "000-000-0102", "DL-4417", "DEMO CALLER", "DEMO",
     {"LEAVES 40 EMPTY MESSAGES A DAY.", "", "", ""}, "08/01/91"},
    {"ALARIC", "QUIMBY", "CAPTAIN NOISE", "000-000-0003", "N/A", "N/A", "THE SYSOP", "N/A",
     {"TRIES EVERY DOOR PASSWORD IN TURN.", "LOCKED OUT TWICE.", "ASKED TO CALL VOICE FIRST.", ""},
     "06/30/91"},
    {"BERTHA", "ZOOMWELL", "N/A", "000-000-0004", "N/A", "N/A", "DEMO CALLER", "DEMO",
     {"CHAT REQUESTS AT 4 IN THE MORNING.", "", "", ""}, "08/20/91"},
};

void copy_text(char* field, size_t width, const char* text)
{
    std::memset(field, 0, width);
    std::strncpy(field, text, width - 1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: zarksample FILE   write a sample zark.dat\n", stderr);
        return 2;
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    int rc = 0;
    for (const Sample& s : samples) {
        ZarkEntry e;
        std::memset(&e, 0, sizeof e);
        copy_text(e.first_name, sizeof e.first_name, s.first_name);
        copy_text(e.last_name, sizeof e.last_name, s.last_name);
        copy_text(e.alias, sizeof e.alias, s.alias);
        copy_text(e.data_phone, sizeof e.data_phone, s.data_phone);
        copy_text(e.home_phone, sizeof e.home_phone, s.home_phone);
        copy_text(e.dl_number, sizeof e.dl_number, s.dl_number);
        copy_text(e.entered_by, sizeof e.entered_by, s.entered_by);
        copy_text(e.bbs_id, sizeof e.bbs_id, s.bbs_id);
        for (int i = 0; i < 4; i++)
            copy_text(e.comments[i], sizeof e.comments[i], s.comments[i]);
        copy_text(e.entry_date, sizeof e.entry_date, s.entry_date);
        if (std::fwrite(&e, sizeof e, 1, f) != 1)
            rc = 1;
    }
    if (std::fclose(f) != 0)
        rc = 1;
    if (rc != 0)
        std::perror(argv[1]);
    return rc;
}
