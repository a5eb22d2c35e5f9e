// The launcher over a scripted operating system and process doubles: a
// program that cannot be found, failures during the call, attach and start,
// a wrapper whose child runs a listed program, a listed program released at
// once, and cancel. Every launcher must be gone when its work is done, which
// the leak check of the address-sanitizer build sees.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/language/tests/usl_doubles.h"
#include "engine/language/usl_launcher.h"
#include "engine/language/usl_process.h"
#include "foundation/message.h"

namespace {

using usl_double::Process;

// Hands out the one shared scripted system, reset. Each test calls it first, and the looping tests
// call it once per round, so a hook, handler or recorded program from an earlier launch cannot
// answer for the next one.
usl_double::System& fresh() {
    usl_double::System& system = usl_double::test_system();
    system.reset();
    return system;
}

// Writes each notice as one line of text, so a test can compare what was heard and in which order.
// It becomes a handler of the process only in processCreated; a stop before that belongs to the
// launcher and must leave the log untouched.
class Listener : public USL_Launcher_Listener, public USL_Process_Handler {
public:
    void processCreated(USL_Process& process, int started) override {
        log.push_back("created " + std::to_string(process.dsl_process().pid()) + " started " +
                      std::to_string(started));
        // Set before the handler is added, because the stop and removal notices read the process
        // number through this pointer.
        created = &process;
        process.add_handler(*this);
    }
    void launchFailed(int kind, const CUL_Message& message) override {
        // A blank message adds nothing, not even a space: kind 3 without text gives "failed 3",
        // while kind 1 with "lost" gives "failed 1 lost".
        log.push_back("failed " + std::to_string(kind) + (message.isBlank() ? "" : " " + text(message)));
    }
    void process_stopped(const CUL_Message&, DSL_Process_Event_Handler::Process_Stop_Reason) override {
        log.push_back("stopped " + std::to_string(created->dsl_process().pid()));
    }
    void process_removed(DSL_Process_Event_Handler::Process_Remove_Reason) override {
        log.push_back("removed " + std::to_string(created->dsl_process().pid()));
        // The number has been logged by now; after its removal the process is not to be reached
        // through this pointer.
        created = nullptr;
    }

    static std::string text(const CUL_Message& m) {
        return std::string(static_cast<const char*>(m.text()), m.text().length());
    }

    std::vector<std::string> log;
    USL_Process* created = nullptr;
};

// Counts stops apart from the Listener, so it can be hung on a held process without adding lines
// to the log that the test compares.
struct Spy : USL_Process_Handler {
    void process_stopped(const CUL_Message&, DSL_Process_Event_Handler::Process_Stop_Reason) override { ++stops; }
    int stops = 0;
};

// Each name is made with new and nothing here deletes it: whoever empties the list takes the names
// over.
List<CUL_File_Name*> names(std::initializer_list<const char*> texts) {
    List<CUL_File_Name*> out;
    for (const char* t : texts) out.append(new CUL_File_Name(EncodedString(t, EncodedString::kUTF8)));
    return out;
}

// Starts a program without arguments. The result is null when the launch already failed during the
// call; otherwise the launcher ends by itself, so a test may use the pointer only while a process
// is still awaited or held.
USL_Launcher* start(Listener& listener, usl_double::System& system, const char* program,
                    std::initializer_list<const char*> programs = {}) {
    List<CUL_File_Name*> list = names(programs);
    USL_Launcher* launcher =
        USL_Launcher::load(listener, EncodedString(program, EncodedString::kUTF8), EncodedString(), nullptr, 0, list,
                           nullptr);
    // The names must be taken out of the caller's list on every outcome, also when the program is
    // not found and the result is null.
    EXPECT_EQ(list.count(), 0u);
    return launcher;
}

// The trap states a process was given, in order, as "index=state".
std::vector<std::string> states(const Process& p, usl_double::System& system) {
    std::vector<std::string> out;
    for (auto& s : p.trapStates) {
        // The signal is turned into its index in the system's list, which keeps the expected texts
        // short. The search has no end check, so each recorded state must belong to a signal of
        // that list.
        unsigned index = 0;
        while (system.signals()[index] != s.first) ++index;
        out.push_back(std::to_string(index) + "=" + std::to_string(s.second));
    }
    return out;
}

// Holding a process sets the three signals in list order, all to state 2. Releasing it sets them
// again in reverse order, and index 1 gets 5 where the other two get 1, so a mixed-up order or a
// single common state would show.
const std::vector<std::string> kHeld{"0=2", "1=2", "2=2"};
const std::vector<std::string> kHeldAndReleased{"0=2", "1=2", "2=2", "2=1", "1=5", "0=1"};

// The blanks around the name are gone in the printed text. The explanation goes to the error
// stream, while the listener gets the kind with a blank message. No handler reached the operating
// system, so no load was tried.
TEST(UslLauncher, ProgramNotFoundPrintsBothMessagesAndFails) {
    usl_double::System& system = fresh();
    Listener listener;
    testing::internal::CaptureStderr();
    EXPECT_EQ(start(listener, system, "  no-such-program-of-the-launcher-test ", {"x"}), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "\nUnable to load program no-such-program-of-the-launcher-test.\n"
                   "The program file cannot be found in current directory or in PATH environment variable.\n\n");
    EXPECT_EQ(listener.log, std::vector<std::string>{"failed 1"});
    EXPECT_EQ(system.lastHandler, nullptr);
}

TEST(UslLauncher, FailuresDuringTheCallAnswerNull) {
    usl_double::System& system = fresh();
    // The hook reports the failure while load or attach is still running. The launcher is then
    // finished before the call returns, which is why the caller gets null. The hook stays set for
    // the attach below as well.
    system.onCall = [](DSL_Load_Event_Handler& h) {
        h.load_failed(CUL_Message(EncodedString("no fork", EncodedString::kUTF8)));
    };
    Listener listener;
    EXPECT_EQ(start(listener, system, " sh "), nullptr);
    EXPECT_EQ(listener.log, std::vector<std::string>{"failed 1 no fork"});
    // Found on the search path, without the blanks.
    EXPECT_EQ(system.loadedProgram.substr(system.loadedProgram.size() - 3), "/sh");
    // The directory of sh differs between machines, so only the end of the path and its leading
    // slash are checked.
    EXPECT_EQ(system.loadedProgram[0], '/');

    listener.log.clear();
    EXPECT_EQ(USL_Launcher::attach(listener, EncodedString("77", EncodedString::kUTF8), EncodedString(),
                                   EncodedString(), 0, nullptr),
              nullptr);
    EXPECT_EQ(system.attachedPid, 77);
    EXPECT_EQ(listener.log, std::vector<std::string>{"failed 1 no fork"});

    // A text that is no process number fails in the operating system's part.
    system.onCall = nullptr;
    listener.log.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(USL_Launcher::attach(listener, EncodedString("12x", EncodedString::kUTF8), EncodedString(),
                                   EncodedString(), 0, nullptr),
              nullptr);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(listener.log.size(), 1u);
    // Nine characters cover "failed 1 " with its last blank, so some message must follow, but its
    // wording is left open.
    EXPECT_EQ(listener.log[0].compare(0, 9, "failed 1 "), 0);
}

// Here the call has returned a launcher, and the failure comes later through the handler. The test
// neither cancels nor deletes anything: the launcher has to go by itself after telling the
// listener once.
TEST(UslLauncher, AFailureAfterTheCallEndsTheLauncher) {
    usl_double::System& system = fresh();
    Listener listener;
    USL_Launcher* launcher = start(listener, system, "sh", {"/bin/other"});
    ASSERT_NE(launcher, nullptr);
    system.takeHandler().load_failed(CUL_Message(EncodedString("lost", EncodedString::kUTF8)));
    EXPECT_EQ(listener.log, std::vector<std::string>{"failed 1 lost"});
}

// Round 0 starts a program and round 1 attaches. Without listed names there is nothing to wait
// for, so the first process is handed over as soon as it is loaded, and the two rounds differ only
// in the started number.
TEST(UslLauncher, AttachAndStartWithoutNamesHandTheProcessOver) {
    for (int attach = 0; attach < 2; ++attach) {
        SCOPED_TRACE(attach);
        usl_double::System& system = fresh();
        Listener listener;
        USL_Launcher* launcher =
            attach ? USL_Launcher::attach(listener, EncodedString("321", EncodedString::kUTF8), EncodedString(),
                                          EncodedString(), 0, nullptr)
                   : start(listener, system, "sh");
        ASSERT_NE(launcher, nullptr);
        EXPECT_TRUE(listener.log.empty());
        Process p("/bin/sh", 321);
        system.takeHandler().process_loaded(p);
        EXPECT_EQ(listener.log, std::vector<std::string>{"created 321 started " + std::string(attach ? "0" : "1")});
        // A process that is never held keeps its trap states as they were.
        EXPECT_TRUE(p.trapStates.empty());
        p.stopped();
        // The stop is left to the new owner: a launcher still listening would have answered it
        // with "go".
        EXPECT_TRUE(p.calls.empty());
        p.removed(DSL_Process_Event_Handler::kEnded);
        EXPECT_EQ(listener.log.back(), "removed 321");
    }
}

TEST(UslLauncher, AWrapperIsDetachedWhenItsChildRunsAListedProgram) {
    for (bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce);
        usl_double::System& system = fresh();
        Listener listener;
        // Two names are listed and the child runs the second, so the search may not end at the
        // first name.
        USL_Launcher* launcher = start(listener, system, "sh", {"/bin/other", "/opt/app/listed"});
        ASSERT_NE(launcher, nullptr);
        Process wrapper("/bin/sh", 10);
        wrapper.removeAtOnce = atOnce;
        system.takeHandler().process_loaded(wrapper);
        EXPECT_EQ(states(wrapper, system), kHeld);
        // Held: its stops are resumed and reach nobody, not even a handler
        // of the held process.
        ASSERT_EQ(launcher->held().count(), 1u);
        Spy spy;
        launcher->held()[0]->add_handler(spy);
        wrapper.stopped();
        EXPECT_EQ(wrapper.calls, std::vector<std::string>{"go"});
        EXPECT_TRUE(listener.log.empty());
        EXPECT_EQ(spy.stops, 0);
        // The spy lives in this scope only and has to leave while the wrapper is still the sole
        // held process, at index 0.
        launcher->held()[0]->remove_handler(spy);

        Process child("/bin/sh", 11);
        wrapper.child(child);
        EXPECT_EQ(states(child, system), kHeld);
        // The image is kept by reference because the exec below must unload this very module. The
        // stop that follows is resumed, which is the only "go" the child gets.
        auto& image = child.load(nullptr, 0x10000000, true, "/bin/sh");
        child.stopped();
        // The exec: the program's module goes, the new program is named.
        child.unload(image);
        child.exec("/opt/app/listed");
        child.load(nullptr, 0x10000000, true, "/opt/app/listed");
        EXPECT_TRUE(listener.log.empty());
        // The new program's name and module alone hand nothing over; this stop does. The listener
        // hears "created" first and then the same stop, which is not resumed, so the child waits
        // for its new owner.
        child.stopped();
        EXPECT_EQ(child.calls, (std::vector<std::string>{"go"}));
        EXPECT_EQ(listener.log, (std::vector<std::string>{"created 11 started 1", "stopped 11"}));
        EXPECT_EQ(states(child, system), kHeldAndReleased);
        EXPECT_EQ(wrapper.calls, (std::vector<std::string>{"go", "detach"}));
        // The wrapper's end ends the launcher; the child goes on unheld.
        wrapper.removed(DSL_Process_Event_Handler::kDetached);
        child.stopped();
        EXPECT_EQ(listener.log.back(), "stopped 11");
        EXPECT_EQ(child.calls, (std::vector<std::string>{"go"}));
        child.removed(DSL_Process_Event_Handler::kEnded);
        EXPECT_EQ(listener.log.back(), "removed 11");
    }
}

// The first process is itself listed, so it is handed over within the loaded notice, without a
// stop. It is still held first and then released, as the six recorded states show.
TEST(UslLauncher, AListedProgramIsReleasedAtOnce) {
    usl_double::System& system = fresh();
    Listener listener;
    ASSERT_NE(start(listener, system, "sh", {"/opt/app/listed"}), nullptr);
    Process p("/opt/app/listed", 20);
    system.takeHandler().process_loaded(p);
    EXPECT_EQ(listener.log, std::vector<std::string>{"created 20 started 1"});
    EXPECT_EQ(states(p, system), kHeldAndReleased);
    p.stopped();
    EXPECT_TRUE(p.calls.empty());
    // Nothing else was held: the launcher went at the release.
    p.removed(DSL_Process_Event_Handler::kEnded);
    EXPECT_EQ(listener.log.back(), "removed 20");
}

// The failure is told once, after the last held process is gone. In the second round the removals
// come with the terminate calls, as no removal is scripted there.
TEST(UslLauncher, CancelTerminatesTheHeldProcessesThenFails) {
    for (bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce);
        usl_double::System& system = fresh();
        Listener listener;
        USL_Launcher* launcher = start(listener, system, "sh", {"/opt/app/listed"});
        ASSERT_NE(launcher, nullptr);
        Process wrapper("/bin/sh", 30), child("/bin/sh", 31), late("/bin/sh", 32);
        wrapper.removeAtOnce = child.removeAtOnce = late.removeAtOnce = atOnce;
        system.takeHandler().process_loaded(wrapper);
        wrapper.child(child);
        // The launcher's last use: when removals come at once, the launch has ended by the time
        // this call returns.
        launcher->cancel();
        EXPECT_EQ(wrapper.calls, std::vector<std::string>{"terminate"});
        EXPECT_EQ(child.calls, std::vector<std::string>{"terminate"});
        if (!atOnce) {
            // A child that comes after the cancel is terminated as well.
            child.child(late);
            EXPECT_EQ(late.calls, std::vector<std::string>{"terminate"});
            child.removed(DSL_Process_Event_Handler::kTerminated);
            wrapper.removed(DSL_Process_Event_Handler::kTerminated);
            // Two of three processes are gone, but the late one is still held, so the failure has
            // to wait.
            EXPECT_TRUE(listener.log.empty());
            late.removed(DSL_Process_Event_Handler::kTerminated);
        }
        EXPECT_EQ(listener.log, std::vector<std::string>{"failed 3"});
    }
}

// With no process yet there is nothing to terminate, so the cancel is remembered. The launcher
// stays to receive the process, terminates it on arrival and fails only at its removal.
TEST(UslLauncher, ACancelBeforeTheProcessArrivesStillEndsTheLaunch) {
    usl_double::System& system = fresh();
    Listener listener;
    USL_Launcher* launcher = start(listener, system, "sh", {"/opt/app/listed"});
    ASSERT_NE(launcher, nullptr);
    launcher->cancel();
    Process p("/bin/sh", 40);
    system.takeHandler().process_loaded(p);
    EXPECT_EQ(p.calls, std::vector<std::string>{"terminate"});
    EXPECT_TRUE(listener.log.empty());
    p.removed(DSL_Process_Event_Handler::kTerminated);
    EXPECT_EQ(listener.log, std::vector<std::string>{"failed 3"});
}

TEST(UslLauncher, EveryHeldProcessEndingFailsTheLaunch) {
    usl_double::System& system = fresh();
    Listener listener;
    ASSERT_NE(start(listener, system, "sh", {"/opt/app/listed"}), nullptr);
    Process wrapper("/bin/sh", 50), child("/bin/sh", 51);
    system.takeHandler().process_loaded(wrapper);
    wrapper.child(child);
    child.removed(DSL_Process_Event_Handler::kEnded);
    EXPECT_TRUE(listener.log.empty());
    // Completion is not removal: the launcher answers it with terminate and keeps the process
    // until the removal arrives.
    wrapper.completed();
    EXPECT_EQ(wrapper.calls, std::vector<std::string>{"terminate"});
    wrapper.removed(DSL_Process_Event_Handler::kEnded);
    EXPECT_EQ(listener.log, std::vector<std::string>{"failed 3"});
}

// The child is listed from the start, so it is handed over as it arrives, with no exec or stop
// needed. The wrapper and its late child are let go without a word to the listener.
TEST(UslLauncher, AChildOfADetachedWrapperIsDetachedToo) {
    usl_double::System& system = fresh();
    Listener listener;
    ASSERT_NE(start(listener, system, "sh", {"/opt/app/listed"}), nullptr);
    Process wrapper("/bin/sh", 60), listed("/opt/app/listed", 61), late("/bin/sh", 62);
    system.takeHandler().process_loaded(wrapper);
    wrapper.child(listed);
    EXPECT_EQ(listener.log, std::vector<std::string>{"created 61 started 1"});
    EXPECT_EQ(wrapper.calls, std::vector<std::string>{"detach"});
    // The wrapper forks once more before its detach is through.
    wrapper.child(late);
    EXPECT_EQ(late.calls, std::vector<std::string>{"detach"});
    wrapper.removed(DSL_Process_Event_Handler::kDetached);
    late.removed(DSL_Process_Event_Handler::kDetached);
    listed.removed(DSL_Process_Event_Handler::kEnded);
    EXPECT_EQ(listener.log, (std::vector<std::string>{"created 61 started 1", "removed 61"}));
}

}  // namespace
