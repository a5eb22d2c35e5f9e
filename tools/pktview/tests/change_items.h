// Test helpers for printers and change items: a packet printed through
// the printer factory, or a change packet decoded into items for the checks.
#ifndef TOOLS_PKTVIEW_TESTS_CHANGE_ITEMS_H
#define TOOLS_PKTVIEW_TESTS_CHANGE_ITEMS_H

#include <memory>
#include <sstream>
#include <string>

#include "tools/pktview/change_data.h"
#include "tools/pktview/dplx_rdr_string.h"
#include "tools/pktview/reader_options.h"

namespace change_items {

// Protocol level (0: none negotiated) and announced views as the reader
// would have them after the log's Version and Initialize exchanges.
inline void setSession(int level, int views) {
    ReaderOptions& o = ReaderOptions::instance();
    o = ReaderOptions();
    o.ignoreFlags = ReaderOptions::kDefaultIgnoreFlags;
    o.printLevel = 1;
    Dplx_Rdr_String::resetForTest();
    Dplx_Rdr_String::protocolLevel(level);
    Dplx_Rdr_String::setNumberOfViews(views);
}

inline Dplx_Rdr_Packet changePacketRecord(const std::string& bytes) {
    return Dplx_Rdr_Packet(DPLX_Command_StringRO::CHANGED_INFO, static_cast<unsigned>(bytes.size()),
                           reinterpret_cast<const unsigned char*>(bytes.data()));
}

// The printout of a packet; throws what the printer throws.
inline std::string printed(const std::string& bytes,
                           DPLX_Command_StringRO::String_Type type = DPLX_Command_StringRO::CHANGED_INFO) {
    Dplx_Rdr_Packet packet(type, static_cast<unsigned>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()));
    std::unique_ptr<Dplx_Rdr_String> printer(createPrinter(packet));
    std::ostringstream out;
    printer->print(out);
    return out.str();
}

// A decoded change packet that keeps its bytes and items.
class Decoded {
public:
    explicit Decoded(const std::string& bytes) : packet_(changePacketRecord(bytes)) {
        decoder_.reset(dynamic_cast<Rdr_EChangeInfo*>(createPrinter(packet_)));
    }
    bool decoded() const { return decoder_ != nullptr; }
    const RdrChangeData& item(size_t i = 0) const { return *decoder_->items().at(i); }
    size_t count() const { return decoder_->items().size(); }

private:
    Dplx_Rdr_Packet packet_;
    std::unique_ptr<Rdr_EChangeInfo> decoder_;
};

}  // namespace change_items

#endif
