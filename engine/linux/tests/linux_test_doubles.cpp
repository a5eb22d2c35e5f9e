/*
 * Records what the operating system asks of its processes instead of doing it, so tests can check
 * calls without real process objects. Routed events and process creations each go to their own
 * list in call order. Nothing here empties the lists, so entries carry over between tests in one
 * program run.
 */
#include "engine/linux/tests/linux_test_doubles.h"

#include "engine/linux/linux_operating_system.h"

namespace linux_test {

std::vector<Routed>& routed() {
    static std::vector<Routed> list;
    return list;
}

std::vector<Made>& made() {
    static std::vector<Made> list;
    return list;
}

void (*onRoute)(const Routed&) = nullptr;

}  // namespace linux_test

namespace {

// The explicit length keeps any zero bytes inside the text.
std::string narrow(const EncodedString& text) { return std::string(static_cast<const char*>(text), text.length()); }

}  // namespace

void LINUX_OperatingSystem::route(const PidRecord& record, int status, int pid) {
    // The hook gets this local copy, so it stays valid even if the hook clears or grows the list.
    const linux_test::Routed event{record.process, status, pid, record.thread};
    linux_test::routed().push_back(event);
    if (linux_test::onRoute != nullptr) linux_test::onRoute(event);
}

// The test's processes are tokens, never objects: they stay out of the list.
void LINUX_OperatingSystem::addProcessOf(LINUX_Process*) {}

void LINUX_OperatingSystem::postLoadComplete(DSL_Load_Event_Handler*, LINUX_Process*) {}

void LINUX_OperatingSystem::makeAttachedProcess(int pid, int parentPid, const CUL_File_Name& program, int flag,
                                                DSL_Load_Event_Handler&) {
    // An attached process has no starter, so 0 is recorded for it.
    linux_test::made().push_back({false, pid, parentPid, 0, narrow(program.text()), flag});
}

void LINUX_OperatingSystem::makeLoadedProcess(int pid, int parentPid, int starterPid, const CUL_File_Name& program,
                                              int flag, DSL_Load_Event_Handler&) {
    linux_test::made().push_back({true, pid, parentPid, starterPid, narrow(program.text()), flag});
}
