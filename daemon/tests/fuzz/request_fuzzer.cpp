// Random bytes as a request to the daemon controller, read as it reads one:
// the first int picks the variant, the variant decodes; then the same bytes
// as a reply. Decoding must never over-read, crash or allocate beyond the
// body bound, and a request that decodes must encode again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "daemon/controller_message.h"
#include "daemon/tests/memory_connection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        MemoryConnection c(input);
        DMNCTRLR_ByteStreamReader reader(&c, 1);
        reader.record(1);
        int first = 0;
        if (reader.readInt(first) == 0) {
            reader.rewind(1);
            reader.record(0);
            std::unique_ptr<DMNCTRLR_Request> r;
            switch (DMNCTRLR_Request::protocolOf(first)) {
            case DMNCTRLR_Request::kOldDaemon: r = std::make_unique<DMNCTRLR_OldDaemonRequest>(); break;
            case DMNCTRLR_Request::kNewDaemon: r = std::make_unique<DMNCTRLR_NewDaemonRequest>(); break;
            default: r = std::make_unique<DMNCTRLR_ControllerRequest>(); break;
            }
            if (r->decode(reader) == 0) {
                (void)r->encode();
                (void)r->toString();
                std::list<int> ports;
                r->getIntegerListProperty(DMNCTRLR_Keys::portList(), ports);
                DMNCTRLR_DaemonId id;
                r->getDaemonIdProperty(DMNCTRLR_Keys::daemonId(), id);
            }
            if (c.consumed() > DMNCTRLR_ByteStreamReader::kMaxBody + 4) __builtin_trap();
        }
    }
    {
        MemoryConnection c(input);
        DMNCTRLR_ByteStreamReader reader(&c, 1);
        DMNCTRLR_Reply reply;
        if (reply.decode(reader) == 0) (void)reply.toString();
    }
    return 0;
}
