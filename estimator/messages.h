// The module's text output: one record of list-directed output on standard
// output per message, written by the Fortran run-time library. This is the
// only place that writes text; callers decide what to say.
#pragma once

// Writes one record: a blank, the text, a newline.
void gm_message(const char* text);

// Writes one record: a blank, the text, a blank, the decimal digits of value.
void gm_message_int(const char* text, int value);

// Ends the process after a fatal message: closes the output units, writes
// nothing more, exit status 0. Only zederi's fatal checks call it.
[[noreturn]] void gm_stop();
