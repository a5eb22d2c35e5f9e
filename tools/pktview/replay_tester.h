// The replay tester: sends a recorded log's requests to a fresh engine,
// compares each reply and its change items with the recorded ones under a
// watchdog's time-outs, and ends with a passed or failed verdict.
#ifndef TOOLS_PKTVIEW_REPLAY_TESTER_H
#define TOOLS_PKTVIEW_REPLAY_TESTER_H

#include <list>
#include <memory>
#include <ostream>
#include <vector>

#include "foundation/critical_section.h"
#include "foundation/event_semaphore.h"
#include "tools/pktview/change_data.h"
#include "tools/pktview/dplx_rdr_string.h"

// One exchange of one side: request, reply and the reply's change packets.
class EngineResponseData {
public:
    static constexpr unsigned kTypes = 32;

    EngineResponseData() = default;
    virtual ~EngineResponseData();
    EngineResponseData(const EngineResponseData&) = delete;
    EngineResponseData& operator=(const EngineResponseData&) = delete;

    // Replaces the exchange with the next one; throws this on a malformed
    // run of change packets.
    virtual void next();
    void clear();

    Dplx_Rdr_String* request() const { return request_; }
    Dplx_Rdr_String* reply() const { return reply_; }
    const std::vector<Dplx_Rdr_String*>& changes() const { return changes_; }
    const std::list<RdrChangeData*>& category(unsigned type) const { return categories_[type]; }

protected:
    virtual Dplx_Rdr_Packet* nextPacket(DPLX_Command_StringRO::String_Type type) = 0;

private:
    Dplx_Rdr_Packet* keep(Dplx_Rdr_Packet* packet);

    Dplx_Rdr_String* request_ = nullptr;
    Dplx_Rdr_String* reply_ = nullptr;
    std::vector<Dplx_Rdr_String*> changes_;
    std::vector<std::unique_ptr<Dplx_Rdr_Packet>> packets_;
    std::list<RdrChangeData*> categories_[kTypes];
};

// The recorded side, read from the packet log.
class LogResponseData : public EngineResponseData {
public:
    explicit LogResponseData(int fd) : fd_(fd) {}
    ~LogResponseData() override;
    // Whether the exchange's request had no reply because another request
    // followed it (one the engine answers without a reply).
    bool requestFollowed() const { return followed_; }
    void next() override;

protected:
    Dplx_Rdr_Packet* nextPacket(DPLX_Command_StringRO::String_Type type) override;

private:
    int fd_;
    Dplx_Rdr_Packet* pending_ = nullptr;  // a request kept for the next exchange
    bool followed_ = false;
};

// The live side, received from the engine.
class LiveResponseData : public EngineResponseData {
protected:
    Dplx_Rdr_Packet* nextPacket(DPLX_Command_StringRO::String_Type type) override;
};

// Ends the process when the engine is too slow. A minimum of -1 switches
// time-outs off: the thread is never started.
class ReplyWatchdog {
public:
    explicit ReplyWatchdog(int minimum);
    void setTimeout(int seconds);
    bool started() const { return started_; }
    int timeout() const { return timeout_; }
    void run();

private:
    UNIX_Event_Semaphore semaphore_;
    UNIX_Critical_Section lock_;
    int timeout_ = 0;
    int minimum_;
    bool expired_ = false;
    bool started_ = false;
};

// Seconds to wait for the reply of an exchange whose recorded reply came
// deltaMs after the previous packet.
int replyTimeout(unsigned deltaMs, unsigned commandCode);

void replayLog(int fd, std::ostream& out);
void runTest(int fd, std::ostream& out);

#endif
