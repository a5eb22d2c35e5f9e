/*
 * Replays a recorded log against a live engine and stops at the first difference that no option
 * excuses. replayLog reads one recorded exchange, sends its request, collects the live answer and
 * compares the replies, then the change items type by type. EngineResponseData::next assembles
 * both sides in the same way; only nextPacket differs, drawing on the log file or on
 * EngineManager. A watchdog thread shares the current time limit under a lock and ends the process
 * when it runs out. Differences travel as exceptions to runTest, which ends the test as failed.
 */
#include "tools/pktview/replay_tester.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "foundation/std_thread.h"
#include "tools/pktview/engine_manager.h"
#include "tools/pktview/pktview.h"
#include "tools/pktview/reader_options.h"
#include "tools/pktview/vocabulary.h"

namespace {

constexpr int kIdleSeconds = 100;
constexpr unsigned kVersionCode = 66;
constexpr unsigned kPreparePgmCode = 30;

bool toStandardOutput() { return ReaderOptions::instance().toStandardOutput != 0; }

// The thread of a watchdog; the watchdog itself lives until the process ends.
class WatchdogThread : public StdThread {
public:
    explicit WatchdogThread(ReplyWatchdog& dog) : StdThread(0, nullptr), dog_(dog) {}
    void run() override { dog_.run(); }

private:
    ReplyWatchdog& dog_;
};

}  // namespace

EngineResponseData::~EngineResponseData() { clear(); }

// Printers go before packets_, since they were created on references to those packets. The
// category lists only drop their pointers and delete no item.
void EngineResponseData::clear() {
    for (auto& c : categories_) c.clear();
    for (Dplx_Rdr_String* c : changes_) delete c;
    changes_.clear();
    delete reply_;
    reply_ = nullptr;
    delete request_;
    request_ = nullptr;
    packets_.clear();
}

Dplx_Rdr_Packet* EngineResponseData::keep(Dplx_Rdr_Packet* packet) {
    packets_.emplace_back(packet);
    return packet;
}

// Assembles one exchange: request, reply, then one run of change packets for each set bit of the
// reply's flags. Flags of 0x12 have two bits set, so two runs are read; the type of a run comes
// from its packets, not from the bit number. A broken run throws this, which runTest catches
// without a text.
void EngineResponseData::next() {
    clear();
    if (Dplx_Rdr_Packet* p = nextPacket(DPLX_Command_StringRO::REQUEST)) request_ = createPrinter(*keep(p));
    Dplx_Rdr_Packet* reply = nextPacket(DPLX_Command_StringRO::REPLY);
    if (reply == nullptr) return;
    reply_ = createPrinter(*keep(reply));
    if (static_cast<unsigned>(reply->read_integer(0)) == kVersionCode) return;
    const unsigned flags = static_cast<unsigned>(reply->read_integer(8));
    for (unsigned bit = 0; bit < 32; ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
        int remaining = 0;
        int runType = -1;
        do {
            Dplx_Rdr_Packet* p = nextPacket(DPLX_Command_StringRO::CHANGED_INFO);
            if (p == nullptr) throw this;
            Dplx_Rdr_String* printer = createPrinter(*keep(p));
            // Listed before the checks below, so clear() still deletes the printer when one of
            // them throws.
            changes_.push_back(printer);
            Rdr_EChangeInfo* decoder = dynamic_cast<Rdr_EChangeInfo*>(printer);
            if (decoder == nullptr) throw this;  // a change type without a decoder
            const int type = decoder->packetType();
            if (type < 0 || type > 31) throw this;
            if (runType < 0) {
                if (decoder->totalChanged() < 0 || !categories_[type].empty()) throw this;
                runType = type;
                remaining = decoder->totalChanged();
            }
            // With a total of 5, packets of 3 and 2 items leave 2 and then 0, which ends the run;
            // packets of 3 and 3 reach -1 and throw.
            remaining -= decoder->countHere();
            if (type != runType || remaining < 0) throw this;
            std::list<RdrChangeData*>& list = categories_[type];
            const std::vector<RdrChangeData*> items = decoder->items();
            // Each list is kept sorted so that compareChanges can pair items whatever order they
            // arrived in. Walking backwards and inserting before equal items keeps the order of
            // equals within a packet.
            for (size_t k = items.size(); k-- > 0;) {
                auto at = list.begin();
                while (at != list.end() && items[k]->compare(**at) > 0) ++at;
                list.insert(at, items[k]);
            }
        } while (remaining > 0);
    }
}

LogResponseData::~LogResponseData() { delete pending_; }

void LogResponseData::next() {
    followed_ = false;
    EngineResponseData::next();
}

// Returns the next record if it has the wanted type, otherwise null. A request found in place of a
// reply is held in pending_ for the next call; another unwanted record is deleted and lost.
Dplx_Rdr_Packet* LogResponseData::nextPacket(DPLX_Command_StringRO::String_Type type) {
    Dplx_Rdr_Packet* p = pending_;
    pending_ = nullptr;
    if (p == nullptr) p = readLogRecord(fd_);
    if (p == nullptr) return nullptr;
    if (p->string_type() == type) return p;
    if (type == DPLX_Command_StringRO::REPLY && p->string_type() == DPLX_Command_StringRO::REQUEST) {
        // A request the engine answered without a reply: this one belongs
        // to the next exchange.
        pending_ = p;
        followed_ = true;
        return nullptr;
    }
    delete p;
    return nullptr;
}

Dplx_Rdr_Packet* LiveResponseData::nextPacket(DPLX_Command_StringRO::String_Type type) {
    if (type == DPLX_Command_StringRO::REQUEST) return nullptr;
    const DPLX_Command_StringRO bytes = EngineManager::instance().receiveResponse(type);
    return new Dplx_Rdr_Packet(bytes);
}

ReplyWatchdog::ReplyWatchdog(int minimum) : minimum_(minimum == 0 ? 1 : minimum) {}

// The unsigned comparison makes -1, no limit, the largest value: a minimum of -1 beats 100
// seconds, while a minimum of 1 gives way to 100. The post wakes the waiting thread to take the
// new limit. The thread is started by the first real limit, so with a minimum of -1 it never runs.
void ReplyWatchdog::setTimeout(int seconds) {
    CUL_Section_Hold hold(lock_);
    timeout_ = static_cast<unsigned>(minimum_) > static_cast<unsigned>(seconds) ? minimum_ : seconds;
    semaphore_.post();
    if (!started_ && timeout_ != -1) {
        started_ = true;
        (new WatchdogThread(*this))->start_thread();
    }
}

void ReplyWatchdog::run() {
    int seconds;
    {
        CUL_Section_Hold hold(lock_);
        seconds = timeout_;
    }
    for (;;) {
        const int rc = semaphore_.wait(seconds, 0);
        if (rc == ETIMEDOUT) {
            expired_ = true;
            static const char text[] = "************ ERROR ************\n********** Timed out **********\n";
            (void)!::write(2, text, sizeof text - 1);
            // _exit runs no destructors or exit handlers, which matters while the main thread may
            // still be at work; the C streams are therefore flushed by hand.
            std::fflush(nullptr);
            _exit(kExitFailed);
        }
        // Resetting and reading under the lock that setTimeout holds keeps a new limit from being
        // lost between the two steps.
        CUL_Section_Hold hold(lock_);
        semaphore_.reset();
        seconds = timeout_;
    }
}

// Turns the recorded time into seconds to wait: 500 ms gives 2, 1500 gives 3, 3200 gives 5 and
// 10000 gives 15. Command 30 gets five times as long, so 500 ms gives 10. Fractions are cut off.
int replyTimeout(unsigned deltaMs, unsigned commandCode) {
    const double d = deltaMs / 1000.0;
    double t = d > 3.3333 ? 1.5 * d : d > 3 ? 5 : d > 2 ? 4 : d > 1 ? 3 : 2;
    if (commandCode == kPreparePgmCode) t *= 5;
    return static_cast<int>(t);
}

namespace {

// Both replies, on standard output (unless the report is there) and in the
// report.
void showReplies(Dplx_Rdr_String& expected, Dplx_Rdr_String* actual, std::ostream& out) {
    auto show = [&](std::ostream& s) {
        printBanner(s, "Expected Response");
        expected.print(s);
        if (actual != nullptr) {
            printBanner(s, "Actual Response");
            actual->print(s);
        }
    };
    if (!toStandardOutput()) show(std::cout);
    show(out);
}

void showChangeMismatch(unsigned type, Dplx_Rdr_String& reply, const RdrChangeData* expected,
                        const RdrChangeData* actual, std::ostream& out) {
    auto show = [&](std::ostream& s, bool missingLines) {
        s << "Mismatch in " << changeTypeName(type) << " change packet for the following response:" << std::endl;
        printExpectedPacket(reply, s);
        if (expected != nullptr) {
            s << "Expected change item:" << std::endl;
            expected->print(s);
        } else if (missingLines) {
            s << "Expected change item missing" << std::endl;
        }
        if (actual != nullptr) {
            s << "Actual change item:" << std::endl;
            actual->print(s);
        } else if (missingLines) {
            s << "Actual change item missing" << std::endl;
        }
    };
    if (!toStandardOutput()) show(std::cout, true);
    show(out, false);
}

// The bit of ignoreFlags that forgives a mismatch of a change type; 0 none.
unsigned forgivingBit(unsigned type) {
    switch (type) {
        case 1: return ReaderOptions::kPartChanges;
        case 4: return ReaderOptions::kMonitorChanges;
        case 9: return ReaderOptions::kStorageChanges;
        case 10: return ReaderOptions::kStackChanges;
        case 12: return ReaderOptions::kModuleChanges;
        case 14: return ReaderOptions::kRegisterChanges;
        default: return 0;
    }
}

void compareChanges(const LogResponseData& log, const LiveResponseData& live, ReplyWatchdog& dog, std::ostream& out) {
    for (unsigned type = 0; type < EngineResponseData::kTypes; ++type) {
        auto e = log.category(type).begin();
        auto eEnd = log.category(type).end();
        auto a = live.category(type).begin();
        auto aEnd = live.category(type).end();
        for (;;) {
            while (e != eEnd && (*e)->ignorable()) ++e;
            while (a != aEnd && (*a)->ignorable()) ++a;
            const RdrChangeData* expected = e != eEnd ? *e : nullptr;
            const RdrChangeData* actual = a != aEnd ? *a : nullptr;
            if (expected == nullptr && actual == nullptr) break;
            try {
                // An item left over on one side takes the same path as a failed check, so the same
                // option can excuse it.
                if (expected == nullptr || actual == nullptr) throw "Different number of change items";
                expected->check(*actual);
            } catch (...) {
                const unsigned bit = forgivingBit(type);
                // Leaves the loop over this type's items, so the rest of them go unchecked and the
                // next type follows.
                if (bit != 0 && (ReaderOptions::instance().ignoreFlags & bit) != 0) break;
                dog.setTimeout(kIdleSeconds);
                showChangeMismatch(type, *log.reply(), expected, actual, out);
                throw;
            }
            ++e;
            ++a;
        }
    }
}

}  // namespace

void replayLog(int fd, std::ostream& out) {
    ReaderOptions& o = ReaderOptions::instance();
    static ReplyWatchdog* dog = new ReplyWatchdog(o.runMode == 1 ? -1 : o.minimumTimeout);
    EngineManager& engine = EngineManager::instance();
    engine.startEngine();
    dog->setTimeout(o.connectTime);
    engine.waitForEngine();
    dog->setTimeout(kIdleSeconds);
    LogResponseData log(fd);
    LiveResponseData live;
    for (;;) {
        log.next();
        if (log.request() == nullptr) break;
        // Without a recorded reply the request is sent and no answer awaited, but only if another
        // request follows it in the log; a log that ends here throws.
        if (log.reply() == nullptr) {
            if (!log.requestFollowed()) throw "MISSING EXPECTED RESPONSE";
            engine.send(log.request()->requestBytes());
            continue;
        }
        engine.send(log.request()->requestBytes());
        if (o.printLevel >= 1 && o.printLevel <= 3) log.reply()->print(out);
        // The limit for the live answer follows the time recorded for it; the idle limit returns
        // once the answer is in.
        dog->setTimeout(replyTimeout(log.reply()->delta(),
                                     static_cast<unsigned>(log.reply()->packet().read_integer(0))));
        live.next();
        dog->setTimeout(kIdleSeconds);
        if (o.printLevel == 1 || o.printLevel == 2)
            for (Dplx_Rdr_String* c : log.changes()) c->print(out);
        try {
            if (live.reply() == nullptr) throw "MISSING ENGINE RESPONSE";
            Dplx_Rdr_String::compare(*log.reply(), *live.reply());
        } catch (...) {
            showReplies(*log.reply(), live.reply(), out);
            throw;
        }
        compareChanges(log, live, *dog, out);
    }
    if (!toStandardOutput()) printBanner(std::cout, "TEST PASSED");
    printBanner(out, "TEST PASSED");
}

// A thrown text becomes a banner; other exceptions add none. Both paths then fall through to the
// failing exit.
void runTest(int fd, std::ostream& out) {
    try {
        replayLog(fd, out);
        return;
    } catch (const char* text) {
        if (!toStandardOutput()) printBanner(std::cout, text);
        printBanner(out, text);
    } catch (...) {
    }
    testFailed(kExitFailed);
}
