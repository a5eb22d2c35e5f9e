/* The unit the engine looks for by the name "debug": the shared variables
   and the anchor functions, in this order. Compiled with DWARF 2 debug
   information so that the engine finds them among the unit's globals.
   kicker.h is not included here: its declarations would come first in the
   unit's debug information, and these definitions would lose their names
   there. */

#define KICKER_EXPORT __attribute__((visibility("default")))

KICKER_EXPORT volatile int debug_attached = 0;
KICKER_EXPORT volatile int debug_started = 0;
KICKER_EXPORT volatile int debug_call_depth = 0;
KICKER_EXPORT volatile int debug_flow_value = 0;
KICKER_EXPORT volatile int debug_msg_type = 0;
KICKER_EXPORT char* volatile debug_msgCP = 0;
KICKER_EXPORT volatile int debug_msgCP_length = 0;
KICKER_EXPORT char* volatile debug_msg = 0;
KICKER_EXPORT volatile int debug_msg_length = 0;
KICKER_EXPORT void** volatile debug_stop_at_list = 0;
KICKER_EXPORT void** volatile debug_run_to_list = 0;

/* Each anchor keeps its own address: never inlined, never analysed across
   calls, never folded with its twins. */
#if defined(__clang__)
#define KICKER_ANCHOR_ATTRIBUTES __attribute__((noinline, optnone, used))
#else
#define KICKER_ANCHOR_ATTRIBUTES __attribute__((noinline, noipa, used))
#endif
#define KICKER_ANCHOR(name) \
    KICKER_EXPORT KICKER_ANCHOR_ATTRIBUTES void name(void) { __asm__ volatile(""); }

KICKER_ANCHOR(debug_begin)
KICKER_ANCHOR(debug_end)
KICKER_ANCHOR(debug_suspend)
KICKER_ANCHOR(debug_resume)
KICKER_ANCHOR(debug_detach)
KICKER_ANCHOR(debug_begin_msg)
KICKER_ANCHOR(debug_run_to)
KICKER_ANCHOR(debug_stop_at)
KICKER_ANCHOR(debug_stop_here)
