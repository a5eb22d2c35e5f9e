#include "engine/protocol/packet_log.h"

#include <errno.h>
#include <sys/stat.h>

#include "engine/protocol/dplx_command_string_ro.h"
#include "foundation/api_failure.h"
#include "foundation/critical_section.h"
#include "foundation/cul_api.h"
#include "foundation/elapsed_time.h"
#include "foundation/target_bytes.h"

namespace {

// The log file this process made: later records go to it and to nothing
// else, so a file or link put in its place is never written.
struct LogFile {
    UNIX_Critical_Section lock;
    EncodedString name;
    bool made = false;
    dev_t device = 0;
    ino_t inode = 0;
};

LogFile& logFile() {
    static LogFile* file = new LogFile;  // lives until the process ends
    return *file;
}

// Makes the log file afresh; -1 when anything is in the way.
int createLog(LogFile& log, const EncodedString& name) {
    int fd = -1;
    struct stat st;
    if (CUL_Api::openPrivate(name, CUL_Api::kPrivateNew, fd, &st) != 0) return -1;
    log.name = name;
    log.made = true;
    log.device = st.st_dev;
    log.inode = st.st_ino;
    return fd;
}

// The descriptor of the log file for one record, or -1. A missing file is
// made again.
int openLog(LogFile& log, const EncodedString& name) {
    if (!log.made || log.name != name) return createLog(log, name);
    int fd = -1;
    struct stat st;
    if (CUL_Api::openPrivate(name, CUL_Api::kPrivateExisting, fd, &st) != 0)
        return errno == ENOENT ? createLog(log, name) : -1;
    if (st.st_dev != log.device || st.st_ino != log.inode) {
        CUL_Api::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ByteString PacketLogRecord::build(const DPLX_Command_StringRO& packet, unsigned time) {
    unsigned char header[kHeaderSize];
    header[0] = kMarker;
    header[1] = kMarker;
    header[2] = kTimeFlag;
    header[3] = static_cast<unsigned char>(static_cast<unsigned>(packet.string_type()) & 0xFFu);
    target_bytes::writeU32(header + 4, packet.length());
    target_bytes::writeU32(header + 8, time);
    return ByteString(header, kHeaderSize, packet.data(), packet.length());
}

void writePacketLog(const EncodedString& fileName, const DPLX_Command_StringRO& packet) {
    static ElapsedTime clock;  // started by the first record, never reset
    if (fileName.length() == 0) return;
    const ByteString record = PacketLogRecord::build(packet, clock.milliseconds());
    LogFile& log = logFile();
    CUL_Section_Hold hold(log.lock);
    const int fd = openLog(log, fileName);
    if (fd < 0) return;
    try {
        CUL_Api::write(fd, static_cast<const unsigned char*>(record), record.length());
    } catch (const CUL_ApiFailure&) {
        // Not reported: the engine goes on without this record.
    }
    CUL_Api::close(fd);
}
