/* The kicker's entry points: each runs under one process-wide mutex, logs
   its call and its return when the log file exists, and ends in an anchor
   of the unit debug. _debug_attach starts the engine for this process and
   waits until it has attached. */
#define _GNU_SOURCE
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "kicker/kicker.h"
#include "kicker/kicker_log.h"

/* Turns a program's calls into stops in its debug engine. A native request stores its arguments in
   the shared debug variables and then calls an empty anchor, where the engine's breakpoint halts
   the program, so whatever the engine is to read must be stored before the anchor runs. An answer
   comes back the same way, through debug_flow_value. Attaching works differently: it builds a
   command line, forks, runs the engine found on PATH and polls debug_attached once a second. Java
   requests go to stubs that only log. */
#define KICKER_EXPORT __attribute__((visibility("default")))

/* Fixed when this file is compiled, so rebuilding other files of the library leaves it unchanged. */
KICKER_EXPORT const char* BUILD_DATE = __DATE__ " at " __TIME__;

/* Guards logFile, the saved address and port and the argument vector. It is not recursive, so code
   that runs between enter and leave must not call another entry that locks. _debug_attach holds it
   for its whole wait, and other locking entries block until that wait ends. */
static pthread_mutex_t debugInterlock = PTHREAD_MUTEX_INITIALIZER;

/* Address and port of the first start request. */
static unsigned savedAddr;
static int savedPort;

/* The engine's argument vector, rebuilt by every start. */
#define KICKER_MAX_ARGS 10
/* The longest argument is the title: 8 characters of "-qtitle=", up to 255 of host name, a colon
   and the pid, which fits in 320 with its terminator. */
#define KICKER_ARG_SIZE 320
static char argTexts[KICKER_MAX_ARGS][KICKER_ARG_SIZE];
/* One slot more than the texts, for the null pointer that ends the vector. At most seven arguments
   are in use. */
static char* argVector[KICKER_MAX_ARGS + 1];

#define KICKER_DEFAULT_TIMEOUT 600

/* The lock comes first because logFile is shared. The log is opened anew by every entry, so a log
   file made or removed while the program runs takes effect at the next call. */
static void enter(void)
{
    pthread_mutex_lock(&debugInterlock);
    kicker_log_open(KICKER_LOG_PATH);
}

/* Closes the log while the lock is still held; the other order could close a log that another
   thread has just opened. */
static void leave(void)
{
    kicker_log_close();
    pthread_mutex_unlock(&debugInterlock);
}

/* The engine writes debug_attached while the program stands; program
   threads may write it too, so it is read afresh and whole. */
static int attached(void)
{
    return __atomic_load_n(&debug_attached, __ATOMIC_RELAXED);
}

/* The caller's depth moved two further away from zero. */
static int callDepthOf(int callDepth)
{
    /* Zero counts as positive: 0 becomes 2, 3 becomes 5 and -1 becomes -3. */
    return callDepth >= 0 ? callDepth + 2 : callDepth - 2;
}

KICKER_EXPORT void addr_to_hostname(unsigned address, char* buffer)
{
    const unsigned char* b = (const unsigned char*)&address;
    snprintf(buffer, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

/* Runs before the fork, because gethostname and snprintf do not belong in the child of a program
   with threads. An address or port of 0 means not given, and its argument is left out. */
static void debug_args(unsigned address, int port)
{
    char host[256];
    char dotted[16];
    int n = 0;
    const int pid = (int)getpid();

    if (gethostname(host, sizeof host) != 0) host[0] = '\0';
    /* A name cut to fit may come back without a terminator, so one is always set. If the call
       fails, the title has an empty host, as in "-qtitle=:1234". */
    host[sizeof host - 1] = '\0';

    snprintf(argTexts[n++], KICKER_ARG_SIZE, "vxrengine");
    snprintf(argTexts[n++], KICKER_ARG_SIZE, "-s");
    snprintf(argTexts[n++], KICKER_ARG_SIZE, "-qport=0");
    snprintf(argTexts[n++], KICKER_ARG_SIZE, "-qpid=%d", pid);
    if (address != 0) {
        addr_to_hostname(address, dotted);
        snprintf(argTexts[n++], KICKER_ARG_SIZE, "-qhost=%s", dotted);
    }
    if (port != 0) snprintf(argTexts[n++], KICKER_ARG_SIZE, "-quiport=%u", (unsigned)port);
    snprintf(argTexts[n++], KICKER_ARG_SIZE, "-qtitle=%s:%d", host, pid);
    for (int i = 0; i < n; ++i) argVector[i] = argTexts[i];
    /* Ends the vector for execvp and for the log loop. It also hides arguments left over from an
       earlier, longer command line. */
    argVector[n] = 0;
}

/* In the child: only async-signal-safe calls, since the program may have
   threads. */
static void writeAll(const char* text)
{
    /* write may take only part of the text, so the loop goes on from where it stopped. A signal
       causes a retry; any other error drops the rest, since the child has nowhere else to report
       it. */
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t done = write(2, text, left);
        if (done < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += done;
        left -= (size_t)done;
    }
}

/* Never returns: either the engine replaces the child, or the child reports the reason on standard
   error and exits. */
static void execEngine(void)
{
    const char* reason;

    execvp(argVector[0], argVector);
    /* Taken before the first writeAll, whose write calls may change errno. */
    reason = strerrordesc_np(errno);
    writeAll(argVector[0]);
    writeAll(": ");
    writeAll(reason != 0 ? reason : "Unknown error");
    writeAll("\n");
    /* _exit skips the exit handlers and stdio buffers copied from the program, which would
       otherwise run or be written twice. Because the status is 0, the parent logs a failed exec
       with status 0x0, just like an engine that ended normally. */
    _exit(0);
}

/* Seconds to wait for the attach. Unset, 0 or text without a leading number gives 600, "12x" gives
   12, and a negative value means no time limit. Values outside the range of int are clamped to it. */
static int timeoutSetting(void)
{
    const char* text = secure_getenv("VXR_DBG_TIMEOUT");
    long value;

    if (text == 0) return KICKER_DEFAULT_TIMEOUT;
    value = strtol(text, 0, 10);
    if (value == 0) return KICKER_DEFAULT_TIMEOUT;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return (int)value;
}

static void sleepOneSecond(void)
{
    struct timespec left = {1, 0};
    /* nanosleep stores the time still to go in left, so a signal does not shorten the second. */
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

/* Starts the engine and waits. KICKER_NOT_STARTED means that no child was made;
   KICKER_NOT_ATTACHED means that there was a child but debug_attached stayed 0, which includes a
   failed exec. The caller must hold the mutex. */
static int debug_init(unsigned address, int port)
{
    pid_t child;
    int timeout;

    /* A set-uid or set-gid program does not start a program found through
       its caller's PATH. */
    if (getauxval(AT_SECURE) != 0) return KICKER_NOT_STARTED;

    debug_args(address, port);
    if (logFile != 0) {
        kicker_log("Invoking debugger as\n\t%s", argVector[0]);
        for (int i = 1; argVector[i] != 0; ++i) kicker_log(" %s", argVector[i]);
        kicker_log("\n");
        fflush(logFile);
    }

    child = fork();
    if (child < 0) return KICKER_NOT_STARTED;
    if (child == 0) execEngine();

    timeout = timeoutSetting();
    kicker_log("Waiting for debugger attach: timeout = %d\n", timeout);
    /* Skips the loop, and with it a sleep of at least a second, when the engine has attached
       already. */
    if (attached() == 0) {
        for (;;) {
            int status = 0;
            pid_t ended;

            sleepOneSecond();
            /* Only a positive time-out counts down. With 2, the first pass leaves 1 and the second
               reaches 0, so the wait ends after two sleeps. A negative value never gets here to be
               decremented. */
            if (timeout > 0 && --timeout == 0) {
                kicker_log("Timeout!\n");
                break;
            }
            do {
                /* WNOHANG returns 0 while the child runs, so the loop can go on to look at
                   debug_attached. With ECHILD, status keeps its 0 and that is what the log shows. */
                ended = waitpid(child, &status, WNOHANG);
            } while (ended < 0 && errno == EINTR);
            /* ECHILD: the program reaps its children itself, so the engine
               has gone too. */
            if (ended == child || (ended < 0 && errno == ECHILD)) {
                kicker_log("Debugger terminated: status = 0x%x\n", (unsigned)status);
                break;
            }
            if (attached() != 0) break;
        }
    }
    /* Read once more, because the engine may have attached during the last sleep, after which the
       time-out or the child's end left the loop before the check. */
    return attached() != 0 ? KICKER_OK : KICKER_NOT_ATTACHED;
}

KICKER_EXPORT void _debug_start(int language, int callDepth)
{
    enter();
    kicker_log("_debug_start(language = %d, callDepth = %d)\n", language, callDepth);
    /* Any language other than Java is taken as native here, whereas _debug_start_msg and the list
       entries demand KICKER_LANGUAGE_NATIVE exactly. */
    if (language == KICKER_LANGUAGE_JAVA) {
        jni_debug_start(callDepth);
    } else {
        debug_call_depth = callDepthOf(callDepth);
        debug_begin();
    }
    kicker_log("_debug_start(%d, %d) returns\n", language, callDepth);
    leave();
}

/* For a language other than Java this writes its two log lines and does nothing else. kicker_text
   is needed for the log, since %s must not get a null pointer. */
KICKER_EXPORT void _debug_startabs(int language, const char* className, const char* methodName)
{
    enter();
    kicker_log("_debug_startabs(language = %d, className = \"%s\", methodName = \"%s\")\n", language,
               kicker_text(className), kicker_text(methodName));
    if (language == KICKER_LANGUAGE_JAVA) jni_debug_startabs(className, methodName);
    kicker_log("_debug_startabs(%d, \"%s\", \"%s\") returns\n", language, kicker_text(className),
               kicker_text(methodName));
    leave();
}

/* _debug_stop and _debug_suspend: ask the engine at an anchor for the flow
   value. */
static int stopAt(const char* name, int language, int callDepth, void (*anchor)(void),
                  int (*java)(void))
{
    int result;

    enter();
    kicker_log("%s(language = %d, callDepth = %d)\n", name, language, callDepth);
    if (language == KICKER_LANGUAGE_JAVA) {
        java();
        result = -1;
    } else {
        /* Preset so that the result is -1 when no engine changes it at the anchor. It must precede
           the anchor, or it would wipe out the engine's answer. */
        debug_flow_value = -1;
        debug_call_depth = callDepthOf(callDepth);
        anchor();
        /* Read before leave, so that another thread's entry cannot replace the value first. */
        result = debug_flow_value;
    }
    kicker_log("%s(%d, %d) returns %d\n", name, language, callDepth, result);
    leave();
    return result;
}

KICKER_EXPORT int _debug_stop(int language, int callDepth)
{
    return stopAt("_debug_stop", language, callDepth, debug_end, jni_debug_stop);
}

KICKER_EXPORT int _debug_suspend(int language, int callDepth)
{
    return stopAt("_debug_suspend", language, callDepth, debug_suspend, jni_debug_suspend);
}

KICKER_EXPORT void _debug_resume(int language, int callDepth, int initialValue, int returnValue)
{
    enter();
    kicker_log("_debug_resume(language = %d, callDepth = %d, initialValue = %d, returnValue = %d)\n",
               language, callDepth, initialValue, returnValue);
    if (language == KICKER_LANGUAGE_JAVA) {
        jni_debug_resume(callDepth, initialValue, returnValue);
    } else if (!((initialValue == 1 && returnValue == 0) || (initialValue == 0 && returnValue == -1) ||
                 (initialValue == -1 && returnValue == -1))) {
        debug_flow_value = returnValue;
        debug_call_depth = callDepthOf(callDepth);
        debug_resume();
    }
    kicker_log("_debug_resume(%d, %d, %d, %d) returns\n", language, callDepth, initialValue,
               returnValue);
    leave();
}

KICKER_EXPORT void _debug_start_msg(int language, int callDepth, int msgType, const char* msgCP,
                                    const char* msg)
{
    enter();
    kicker_log("_debug_start_msg(language = %d, callDepth = %d, msgType = %d, msgCP = \"%s\", msg = \"%s\")\n",
               language, callDepth, msgType, kicker_text(msgCP), kicker_text(msg));
    if (language == KICKER_LANGUAGE_NATIVE) {
        debug_call_depth = callDepthOf(callDepth);
        debug_msg_type = msgType;
        /* The pointer is stored, not the text, so the caller's strings must stay valid while the
           program stands at the anchor. Lengths leave out the terminator, and a null text has
           length 0. */
        debug_msgCP = (char*)msgCP;
        debug_msgCP_length = msgCP != 0 ? (int)strlen(msgCP) : 0;
        debug_msg = (char*)msg;
        debug_msg_length = msg != 0 ? (int)strlen(msg) : 0;
        debug_begin_msg();
    }
    kicker_log("_debug_start_msg(%d, %d, %d, %s, %s) returns\n", language, callDepth, msgType,
               kicker_text(msgCP), kicker_text(msg));
    leave();
}

/* Takes no lock, so it answers even while _debug_attach waits. Only -1 counts as attached here;
   the other entries accept any value but 0. */
KICKER_EXPORT int _debug_attached(int language)
{
    return language == KICKER_LANGUAGE_NATIVE && attached() == -1 ? 1 : 0;
}

KICKER_EXPORT int _debug_attach(int language, unsigned argumentSize, const void* arguments)
{
    unsigned address = 0;
    int port = 0;
    int result = KICKER_OK;

    /* A size of 4 to 7 gives the address alone, 8 or more gives the port too, and anything less
       leaves both 0. memcpy works for a block of any alignment. */
    if (arguments != 0 && argumentSize > 3) memcpy(&address, arguments, sizeof address);
    if (arguments != 0 && argumentSize > 7) memcpy(&port, (const char*)arguments + 4, sizeof port);

    enter();
    kicker_log("_debug_attach(language = %d, addr = 0x%x, port = %d)\n", language, address, port);
    if (language == KICKER_LANGUAGE_JAVA) {
        jni_debug_attach(address, port);
    } else if (attached() == 0) {
        /* Kept for the comparison below. Each attempt made while nothing is attached overwrites
           them, so they hold the latest attempt's values. */
        savedAddr = address;
        savedPort = port;
        debug_started = 1;
        result = debug_init(address, port);
        /* After a failed start the flag goes back to 0, and the next call may try again with other
           arguments. */
        if (attached() == 0) debug_started = 0;
    } else if (debug_started != 0 && (address != savedAddr || port != savedPort)) {
        kicker_log("Argument mismatch: savedAddr = 0x%x, savedPort = %d\n", savedAddr, savedPort);
        result = KICKER_MISMATCH;
    }
    kicker_log("_debug_attach(%d, 0x%x, %d) returns %d\n", language, address, port, result);
    leave();
    return result;
}

KICKER_EXPORT int _debug_detach(int language)
{
    int result = 0;

    enter();
    kicker_log("_debug_detach(language = %d)\n", language);
    /* A native call changes no shared variable and gets 0. */
    if (language == KICKER_LANGUAGE_JAVA) result = jni_debug_detach();
    kicker_log("_debug_detach(%d) returns %d\n", language, result);
    leave();
    return result;
}

/* _debug_run_to and _debug_stop_at: hand the engine a null-terminated list
   of code addresses at an anchor. */
static int listAt(const char* name, int language, void** list, void** volatile* variable,
                  void (*anchor)(void))
{
    int result;

    enter();
    /* The list's address in hexadecimal, all of it on a 64-bit program. */
    kicker_log("%s(language = %d, list = 0x%lx)\n", name, language, (unsigned long)list);
    if (language != KICKER_LANGUAGE_NATIVE) {
        result = KICKER_UNSUPPORTED;
    } else if (attached() == 0) {
        result = KICKER_NOT_ATTACHED;
    } else {
        result = 0;
        if (list != 0)
            while (list[result] != 0) ++result;
        *variable = list;
        anchor();
    }
    kicker_log("%s(%d) returns %d\n", name, language, result);
    leave();
    return result;
}

KICKER_EXPORT int _debug_run_to(int language, void** list)
{
    return listAt("_debug_run_to", language, list, &debug_run_to_list, debug_run_to);
}

KICKER_EXPORT int _debug_stop_at(int language, void** list)
{
    return listAt("_debug_stop_at", language, list, &debug_stop_at_list, debug_stop_at);
}

KICKER_EXPORT int _debug_stop_here(int language)
{
    int result;

    enter();
    kicker_log("_debug_stop_here(language = %d)\n", language);
    if (language != KICKER_LANGUAGE_NATIVE) {
        result = KICKER_UNSUPPORTED;
    } else if (attached() != 0) {
        /* Needs no stored arguments: reaching the anchor is the whole request. */
        debug_stop_here();
        result = 0;
    } else {
        result = KICKER_NOT_ATTACHED;
    }
    kicker_log("_debug_stop_here(%d) returns %d\n", language, result);
    leave();
    return result;
}
