// The "Edit A New Zark User" screens: the entry-number question, and the
// line screen that retypes one field at a time.
#pragma once

// Until the caller answers "Q" to the entry-number question.
void edit_entry();

// The entry with this number (1 to entry_count), until the caller quits it
// with "Q" and answers the save question.
void edit_entry_lines(int number);
