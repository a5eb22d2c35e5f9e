#include "kicker/kicker_log.h"

#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

FILE* logFile = 0;

void kicker_log_open(const char* path)
{
    struct stat st;
    int fd;

    logFile = 0;
    /* Never created, never through a link; and a file that someone else
       owns or may write is not ours to write to. */
    fd = open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(fd);
        return;
    }
    logFile = fdopen(fd, "a");
    if (logFile == 0) close(fd);
}

void kicker_log_close(void)
{
    if (logFile != 0) {
        fclose(logFile);
        logFile = 0;
    }
}

void kicker_log(const char* format, ...)
{
    va_list args;

    if (logFile == 0) return;
    va_start(args, format);
    vfprintf(logFile, format, args);
    va_end(args);
    fflush(logFile);
}

const char* kicker_text(const char* text)
{
    return text != 0 ? text : "(null)";
}
