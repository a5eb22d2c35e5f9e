// LCCI_Call_Stack: the frames of one thread's stack as the evaluator's
// services number them, each with the context of its scope; read on
// demand and thrown away when the thread or its process moves.
#ifndef ENGINE_LANGUAGE_LCCI_CALL_STACK_H
#define ENGINE_LANGUAGE_LCCI_CALL_STACK_H

#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class LCC_Eval_Context_Info;

// One frame: the context of its scope (owned, null when the code lies in
// no known unit or scope) and the frame's frame base and stack pointer.
class LCCI_Call_Stack_Entry {
public:
    LCCI_Call_Stack_Entry(LCC_Eval_Context_Info* context, const Unsigned_Bits& first, const Unsigned_Bits& second)
        : context_(context), first_(first), second_(second) {}
    ~LCCI_Call_Stack_Entry();
    LCCI_Call_Stack_Entry(const LCCI_Call_Stack_Entry&) = delete;
    LCCI_Call_Stack_Entry& operator=(const LCCI_Call_Stack_Entry&) = delete;

    LCC_Eval_Context_Info* context() const { return context_; }
    const Unsigned_Bits& first_address() const { return first_; }
    const Unsigned_Bits& second_address() const { return second_; }

private:
    LCC_Eval_Context_Info* context_;
    Unsigned_Bits first_;
    Unsigned_Bits second_;
};

class LCCI_Call_Stack {
public:
    // The thread's cache, made and registered on first use.
    static LCCI_Call_Stack& for_thread(USL_Thread& thread);
    // Destroys the thread's cache when it has one.
    static void discard(USL_Thread* thread);

    // With a context that has a frame: its frame's number + 1 (0 when it is
    // not on the stack); otherwise the number of frames.
    unsigned int count(LCC_Eval_Context_Info* context);
    // Frame number counted from the context's frame when it has one, else
    // from the innermost frame; null past the end.
    LCCI_Call_Stack_Entry* entry(unsigned int number, LCC_Eval_Context_Info* context);
    // Deletes every entry; the next question reads the stack again.
    void clear();

    USL_Thread& thread() const { return *thread_; }

    // Unregisters and clears.
    ~LCCI_Call_Stack();
    LCCI_Call_Stack(const LCCI_Call_Stack&) = delete;
    LCCI_Call_Stack& operator=(const LCCI_Call_Stack&) = delete;

private:
    class Thread_Listener : public USL_Thread_Listener {
    public:
        explicit Thread_Listener(LCCI_Call_Stack& stack) : stack_(&stack) {}
        void thread_removed(DSL_Thread_Event_Handler::Thread_Remove_Reason) override { delete stack_; }
        void thread_stopped(DSL_Thread_Event_Handler::Thread_Stop_Reason) override { stack_->clear(); }

    private:
        LCCI_Call_Stack* stack_;
    };
    class Process_Listener : public USL_Process_Handler {
    public:
        explicit Process_Listener(LCCI_Call_Stack& stack) : stack_(&stack) {}
        void process_completed() override { stack_->clear(); }
        void process_removed(DSL_Process_Event_Handler::Process_Remove_Reason) override { delete stack_; }
        void process_stopped(const CUL_Message&, DSL_Process_Event_Handler::Process_Stop_Reason) override {
            stack_->clear();
        }

    private:
        LCCI_Call_Stack* stack_;
    };
    class Register_Listener : public USL_Register_Listener {
    public:
        explicit Register_Listener(LCCI_Call_Stack& stack) : stack_(&stack) {}
        void register_changed(USL_Thread&, const HSL_Register&) override { stack_->clear(); }

    private:
        LCCI_Call_Stack* stack_;
    };
    class Notice_Listener : public USL_Process_Notice_Listener {
    public:
        explicit Notice_Listener(LCCI_Call_Stack& stack) : stack_(&stack) {}
        void process_notice(USL_Process&, int, int) override { stack_->clear(); }

    private:
        LCCI_Call_Stack* stack_;
    };

    explicit LCCI_Call_Stack(USL_Thread& thread);
    // Reads up to depth 1 (the innermost frame) or 2 (every frame).
    void fill(int depth);
    // The position of the context's frame among the entries, or -1.
    int position_of(LCC_Eval_Context_Info& context) const;
    LCC_Eval_Context_Info* contextAt(const Stack_Frame& frame);

    List<LCCI_Call_Stack_Entry*> entries_;  // owned, innermost first
    int depthRead_;
    USL_Thread* thread_;
    USL_Process* process_;
    Thread_Listener threadListener_;
    Process_Listener processListener_;
    Register_Listener registerListener_;
    Notice_Listener noticeListener_;
};

#endif
