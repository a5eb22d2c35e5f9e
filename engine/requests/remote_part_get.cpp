#include "engine/requests/remote_part_get.h"

#include "engine/debuggee/dsl_process.h"
#include "engine/language/lcc_file_inclusion.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/views/dplx_disassembly.h"
#include "engine/views/dplx_mixed_view.h"
#include "engine/views/dplx_source_view.h"

namespace {

constexpr int kInvalidObject = 140;
constexpr int kInvalidView = 139;
constexpr int kSourceNotAvailable = 182;
constexpr unsigned char kLocalLine = 0x40;

EncodedString compiledName(const DPLX_Source_View& view) {
    CUL_File_Name name;
    if (view.fileInclusion() != nullptr) view.fileInclusion()->file_name(name);
    return name.text();
}

}  // namespace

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

    DPLX_Process* process = session.process();
    DPLX_Part* part = process != nullptr ? process->partManager().partById(partId) : nullptr;
    if (part == nullptr || !(part->flags() & DPLX_Part::kVerified)) {
        returnCode = ExecRc_InvalidPPid;
        return;
    }
    const bool debugInformation = (part->flags() & DPLX_Part::kSymbolTbl) != 0;
    std::string filler(5, ' ');
    const std::string addressFiller(2 * process->dslProcess().addr_size() + 2, ' ');
    List<EncodedString*> texts;
    List<unsigned char> attributes;
    int rc = 0;
    switch (view) {
    case 1:
        if (!debugInformation) {
            rc = ExecRc_ViewNotAvail;
        } else if (DPLX_Source_View* source = part->sourceView(static_cast<int>(fileNumber))) {
            rc = source->getLines(texts, attributes, first, count);
            fileName_ = compiledName(*source);
            hasFileName_ = true;
        } else {
            rc = ExecRc_InvalidSrcFileIndex;
        }
        break;
    case 3:
        if (!debugInformation) {
            rc = ExecRc_ViewNotAvail;
            break;
        }
        filler = addressFiller;
        if (DPLX_Mixed_View* mixed = part->mixedView(static_cast<int>(fileNumber))) {
            mixed->verify_mixed_view();
            rc = mixed->getLines(texts, attributes, first, count);
            fileName_ = compiledName(*mixed->sourceView());
            hasFileName_ = true;
        } else {
            rc = ExecRc_InvalidSrcFileIndex;
        }
        break;
    case 2:
        filler = addressFiller;
        part->disassembly().getLines(texts, attributes, first, count);
        if (texts.count() == 0) rc = ExecRc_ViewNotAvail;
        break;
    default:
        rc = ExecRc_ViewNotAvail;
        break;
    }
    if (rc == 0 && texts.count() == 0) rc = ExecRc_FileNotFound;
    returnCode = rc;
    if (rc != 0) {
        for (EncodedString* t : texts) delete t;
        return;
    }
    for (unsigned i = 0; i < texts.count(); ++i) {
        const unsigned char a = i < attributes.count() ? attributes[i] : 0;
        EncodedString* text = texts[i];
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
    lines_.removeAll();
}
