/* The kicker's log: written only while an entry runs, and only when the log
   file exists already as a private regular file of this user. */
#ifndef KICKER_KICKER_LOG_H
#define KICKER_KICKER_LOG_H

#include <stdio.h>

#define KICKER_HIDDEN __attribute__((visibility("hidden")))

#define KICKER_LOG_PATH "/tmp/vxrddbg.log"

/* The open log, or null; set by kicker_log_open, cleared by kicker_log_close. */
extern FILE* logFile KICKER_HIDDEN;

/* Opens the log when the file at path may be used; else leaves it closed. */
void kicker_log_open(const char* path) KICKER_HIDDEN;
void kicker_log_close(void) KICKER_HIDDEN;
/* One piece of a log line, flushed at once; nothing when the log is closed. */
void kicker_log(const char* format, ...) KICKER_HIDDEN __attribute__((format(printf, 1, 2)));
/* The text, or "(null)" for a null pointer. */
const char* kicker_text(const char* text) KICKER_HIDDEN;

#endif
