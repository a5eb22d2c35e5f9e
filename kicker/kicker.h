/* The kicker library vxrddbg1: what a program calls to start the debug
   engine for its own process and to stop in it. Every request ends in an
   empty anchor function on which the attached engine has a breakpoint. */
#ifndef KICKER_KICKER_H
#define KICKER_KICKER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Values of the language argument. */
#define KICKER_LANGUAGE_NATIVE 0
#define KICKER_LANGUAGE_JAVA 1

/* Result codes. */
#define KICKER_OK 0
#define KICKER_NOT_STARTED (-2)
#define KICKER_NOT_ATTACHED (-3)
#define KICKER_MISMATCH (-4)
#define KICKER_UNSUPPORTED (-9)

/* Shared variables, read and written by the engine (unit debug). */
extern volatile int debug_attached;
extern volatile int debug_started;
extern volatile int debug_call_depth;
extern volatile int debug_flow_value;
extern volatile int debug_msg_type;
extern char* volatile debug_msgCP;
extern volatile int debug_msgCP_length;
extern char* volatile debug_msg;
extern volatile int debug_msg_length;
extern void** volatile debug_stop_at_list;
extern void** volatile debug_run_to_list;

/* Anchors: empty functions on which the engine sets its breakpoints. */
void debug_begin(void);
void debug_end(void);
void debug_suspend(void);
void debug_resume(void);
void debug_detach(void);
void debug_begin_msg(void);
void debug_run_to(void);
void debug_stop_at(void);
void debug_stop_here(void);

/* Entry points. */
void _debug_start(int language, int callDepth);
void _debug_startabs(int language, const char* className, const char* methodName);
int _debug_stop(int language, int callDepth);
int _debug_suspend(int language, int callDepth);
void _debug_resume(int language, int callDepth, int initialValue, int returnValue);
void _debug_start_msg(int language, int callDepth, int msgType, const char* msgCP, const char* msg);
int _debug_attached(int language);
/* arguments: the user interface's IPv4 address in network byte order, then
   its port, each a 4-byte word; argumentSize says how many bytes are there. */
int _debug_attach(int language, unsigned argumentSize, const void* arguments);
int _debug_detach(int language);
int _debug_run_to(int language, void** list);
int _debug_stop_at(int language, void** list);
int _debug_stop_here(int language);
/* Dotted-decimal text of an address in network byte order; the buffer
   holds at least 16 bytes. */
void addr_to_hostname(unsigned address, char* buffer);

/* Build date and time: "Mmm dd yyyy at hh:mm:ss". */
extern const char* BUILD_DATE;

/* Java stubs: they only log. */
void jni_debug_start(int callDepth);
void jni_debug_startabs(const char* className, const char* methodName);
int jni_debug_stop(void);
int jni_debug_suspend(void);
void jni_debug_resume(int callDepth, int initialValue, int returnValue);
int jni_debug_attach(unsigned address, int port);
int jni_debug_detach(void);

#ifdef __cplusplus
}
#endif

#endif
