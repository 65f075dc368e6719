// The record that "/log FILE" keeps of a run: appended to FILE in UTF-8,
// one line at a time as the run goes, so that it holds what was done however
// the run ends. A log that cannot be opened or written is dropped without a
// word: it never changes what the run does or its exit code.
#pragma once

#include "failure.h"

#include <string>

// Opens FILE for appending (creating it, with a byte-order mark, when it is
// new) and writes the heading: the command line, the installer's version and
// the time, which every line carries. A FILE that cannot be opened so says
// why, and nothing is created.
outcome open_log(const std::wstring& file);

// The log's full path, for a process that goes on with the same log; empty
// when there is none.
const std::wstring& log_path();

void log_line(const std::wstring& text);

// A step as it starts, and as it ends with its outcome, which log_end hands
// back so that a step reads "if (outcome bad = log_end(step()))".
void log_start(const std::wstring& step);
outcome log_end(outcome result);

// The error box's whole text, whether the box is shown or not.
void log_error_box(const std::wstring& text, bool shown);

// The user's answer to a box that asks (Yes, No, the close button), which
// the box's first line names.
void log_answer(const std::wstring& box_text, const wchar_t* answer);

// The one line that every run ends with.
void log_exit(int exit_code);
