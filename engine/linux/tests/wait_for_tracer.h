/* wait_for_tracer: a test debuggee's first step. It waits until a tracer
   has attached (TracerPid in /proc/self/status), at most a minute, then a
   fifth of a second more, so that the attach stop and the tracer's first
   breakpoints come before the code under test, however busy the machine. */
#ifndef VXR_WAIT_FOR_TRACER_H
#define VXR_WAIT_FOR_TRACER_H

#include <stdio.h>
#include <string.h>
#include <time.h>

static inline int vxr_traced(void) {
    FILE* status = fopen("/proc/self/status", "r");
    char line[128];
    int traced = 0;
    if (status == NULL) return 0;
    while (fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            const char* p = line + 10;
            while (*p == ' ' || *p == '\t') ++p;
            traced = *p != '0';
            break;
        }
    }
    fclose(status);
    return traced;
}

static inline void vxr_pause_ms(long ms) {
    struct timespec left;
    left.tv_sec = ms / 1000;
    left.tv_nsec = (ms % 1000) * 1000000L;
    /* A stop and continue interrupts the sleep: sleep what is left. */
    while (nanosleep(&left, &left) != 0) {
    }
}

static inline void wait_for_tracer(void) {
    int tries;
    for (tries = 0; tries < 6000 && !vxr_traced(); ++tries) vxr_pause_ms(10);
    vxr_pause_ms(200);
}

#endif
