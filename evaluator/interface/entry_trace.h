// EntryTrace: the calling convention of the evaluator's entry points: the
// trace indentation rises by 2 for the entry's life, and with tracing on
// ENTER and EXIT lines carry the entry's trace name.
#ifndef EVALUATOR_INTERFACE_ENTRY_TRACE_H
#define EVALUATOR_INTERFACE_ENTRY_TRACE_H

class EntryTrace {
public:
    // format is the literal that formats the trace number ("(%d)").
    EntryTrace(const char* name, const char* format, int number);
    ~EntryTrace();
    EntryTrace(const EntryTrace&) = delete;
    EntryTrace& operator=(const EntryTrace&) = delete;

private:
    const char* name_;
};

#endif
