/*
 * Fetches lines of a part's view from the session during construction and keeps them as owned line
 * records until the reply is written. The constructor settles the return code, prepareReply turns
 * a failure into a message, and writeReplyBody hands the records to the reply. A failed fetch
 * leaves no records, so the body is then just a line count of 0.
 */
#include "engine/requests/remote_part_get.h"

#include <string>

#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_session.h"

namespace {

constexpr int kInvalidObject = 140;
constexpr int kInvalidView = 139;
constexpr int kSourceNotAvailable = 182;
constexpr unsigned char kLocalLine = 0x40;

}  // namespace

// Frees the text as soon as it is written; clearing the pointer keeps the destructor from deleting
// it again.
void RemotePartGet::DeferredLine::write(DPLX_Command_String& packet) {
    packet.write_char(attributes_);
    if (text_ != nullptr)
        packet.write_deferred_string(*text_, DPLX_Command_StringRO::kLength16);
    else
        packet.write_integer(0);
    delete text_;
    text_ = nullptr;
}

RemotePartGet::RemotePartGet(DPLX_Command_String& request, DPLX_Session& s) : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned partId = static_cast<unsigned short>(request.read_short());
    const unsigned view = static_cast<unsigned short>(request.read_short());
    const unsigned fileNumber = static_cast<unsigned>(request.read_integer());
    const unsigned first = static_cast<unsigned>(request.read_integer());
    const unsigned count = static_cast<unsigned>(request.read_integer());

    List<EncodedString*> texts;
    List<unsigned char> attributes;
    unsigned addressSize = 4;
    const DPLX_View_Answer found = session.partLines(texts, attributes, addressSize, partId, view, fileNumber, first, count);
    if (found.returnCode == ExecRc_InvalidPPid) {
        returnCode = ExecRc_InvalidPPid;
        return;
    }
    fileName_ = found.insert;
    hasFileName_ = found.hasInsert;
    // Empty lines of the disassembly and mixed views are as wide as the
    // address column.
    const std::string filler(view == 2 || view == 3 ? 2 * addressSize + 2 : 5, ' ');
    int rc = found.returnCode;
    // Success without lines counts as a missing file, which prepareReply reports as source not
    // available.
    if (rc == 0 && texts.count() == 0) rc = ExecRc_FileNotFound;
    returnCode = rc;
    if (rc != 0) {
        for (EncodedString* t : texts) delete t;
        return;
    }
    for (unsigned i = 0; i < texts.count(); ++i) {
        const unsigned char a = i < attributes.count() ? attributes[i] : 0;
        EncodedString* text = texts[i];
        // An empty line travels as blanks at level 305 or when its 0x40 bit is set, and as a zero
        // word otherwise. With an address size of 4, views 2 and 3 get 2 * 4 + 2 = 10 blanks;
        // other views get 5.
        if (text->length() == 0) {
            delete text;
            text = signedProtocolLevel() == 305 || (a & kLocalLine)
                       ? new EncodedString(filler.c_str(), EncodedString::kUTF8)
                       : nullptr;
        }
        lines_.append(new DeferredLine(text, a));
    }
}

RemotePartGet::~RemotePartGet() {
    for (DeferredLine* line : lines_) delete line;
}

void RemotePartGet::prepareReply() {
    switch (returnCode) {
    case 0:
        return;
    case ExecRc_InvalidPPid:
        setMessage(kInvalidObject);
        return;
    case ExecRc_ViewNotAvail:
        setMessage(kInvalidView);
        return;
    case ExecRc_FileLoadErr:
        // A load error is answered as success, yet still carries the source message set below.
        returnCode = 0;
        break;
    default:
        break;
    }
    if (hasFileName_) {
        List<const EncodedString*> inserts;
        inserts.append(&fileName_);
        setMessageInserts(kSourceNotAvailable, inserts);
    } else {
        setMessage(kSourceNotAvailable);
    }
}

void RemotePartGet::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_integer(lines_.count());
    if (lines_.count() == 1) {
        lines_[0]->write(reply);
        delete lines_[0];
    } else {
        for (DeferredLine* line : lines_) reply.add_deferred(line);
    }
    // The records are deleted or handed over by now, so emptying the list keeps the destructor
    // from freeing them again.
    lines_.removeAll();
}
