/* The Java path of the entries: stubs that only log. */
#include "kicker/kicker.h"
#include "kicker/kicker_log.h"

/* Answers Java requests with one log line and a fixed result. The functions neither lock nor open
   the log, so a line appears only when an entry that has opened it calls them. */
#define KICKER_EXPORT __attribute__((visibility("default")))

KICKER_EXPORT void jni_debug_start(int callDepth)
{
    kicker_log("jni_debug_start(callDepth = %d) UNSUPPORTED!\n", callDepth);
}

KICKER_EXPORT void jni_debug_startabs(const char* className, const char* methodName)
{
    kicker_log("jni_debug_startabs(className = \"%s\", methodName = \"%s\") UNSUPPORTED!\n",
               kicker_text(className), kicker_text(methodName));
}

KICKER_EXPORT int jni_debug_stop(void)
{
    kicker_log("jni_debug_stop() UNSUPPORTED!\n");
    return -1;
}

KICKER_EXPORT int jni_debug_suspend(void)
{
    kicker_log("jni_debug_suspend() UNSUPPORTED!\n");
    return -1;
}

KICKER_EXPORT void jni_debug_resume(int callDepth, int initialValue, int returnValue)
{
    kicker_log("jni_debug_resume(callDepth = %d, initialValue = %d, returnValue = %d) UNSUPPORTED!\n",
               callDepth, initialValue, returnValue);
}

/* The 0 goes no further: _debug_attach returns its own KICKER_OK for Java. */
KICKER_EXPORT int jni_debug_attach(unsigned address, int port)
{
    kicker_log("jni_debug_attach(addr = 0x%x, port = %d) UNSUPPORTED\n", address, port);
    return 0;
}

/* _debug_detach passes this 0 on to its caller. */
KICKER_EXPORT int jni_debug_detach(void)
{
    kicker_log("jni_debug_detach() UNSUPPORTED!\n");
    return 0;
}
