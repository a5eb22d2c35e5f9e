// Test-only definitions of the command base, whose real operations come
// with the thread base and the step command: the process only asks its
// current command whether it is the heap check.
#include "engine/debuggee/command.h"

#include "engine/debuggee/process.h"

Command::Command(Process& process, const char* name)
    : loadTraps_(process.load_trap_table()), flags_(0), process_(process), trapManager_(process.trap_manager()),
      name_(name, EncodedString::kUTF8) {}
Command::~Command() = default;
void Command::exec_occurred(Thread&) {}
void Command::fork_occurred(Thread&) {}
bool Command::is_heap_check() const { return false; }
void Command::load_event(Thread&, Module_Load_Info*) {}
void Command::signal(Thread&, const Signal_Event&) {}
void Command::thread_exited(Thread&) {}
void Command::watchpoint(Thread&, int) {}
Thread* Command::command_thread_of() const { return nullptr; }
