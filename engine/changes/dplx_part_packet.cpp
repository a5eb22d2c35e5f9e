/*
 * Describes each changed or deleted part as a header followed by three views: source, disassembly
 * and mixed. The fixed-size records come first with zeros in their name words; the strings follow,
 * and each one's offset is patched back into the words that refer to it. Changed parts are read
 * when written, deleted ones from copies taken when they were added. Both kinds keep the same
 * header and view layout.
 */
#include "engine/changes/dplx_part_packet.h"

#include <vector>

#include "engine/debuggee/dsl_process.h"
#include "engine/language/lcc_file_inclusion.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/views/dplx_disassembly.h"
#include "engine/views/dplx_mixed_view.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/trace.h"

namespace {
const char kSource[] = "DPLX_Part_Packet";
constexpr unsigned kTypeCode = 1;
constexpr unsigned kViewValidated = 0x80;

// The offsets of one file record's two name words.
struct NameWords {
    unsigned sourceFile;
    unsigned baseName;
};

void writeViewHeader(DPLX_Command_String& buffer, unsigned files, unsigned prefix, unsigned attributes) {
    buffer.write_short(static_cast<int>(files));
    buffer.write_char(static_cast<int>(prefix));
    buffer.write_char(0);
    buffer.write_char(static_cast<int>(attributes));
    buffer.write_char(0);
}

// As long as one file record: five 4-byte integers and two single bytes make 22. A view without
// files still takes up one record, so the next view header stays where a reader expects it.
void writeZeroRecord(DPLX_Command_String& buffer) { buffer.write_fill(0, 22); }

NameWords writeFileRecord(DPLX_Command_String& buffer, unsigned recordLength, unsigned start, unsigned count,
                          unsigned attributes) {
    buffer.write_integer(recordLength);
    buffer.write_integer(start);
    // The last line is inclusive: start 10 with count 5 gives 14.
    buffer.write_integer(start + count - 1);
    // Taken before the two zeros are written, so the offsets are those of the words themselves, 4
    // bytes apart.
    NameWords words{buffer._buffer_index, buffer._buffer_index + 4};
    buffer.write_integer(0);
    buffer.write_integer(0);
    buffer.write_char(static_cast<int>(attributes));
    buffer.write_char(0);
    return words;
}

// Writes a string here and points the words at it.
void writeNamed(DPLX_Command_String& buffer, const EncodedString& text, const std::vector<unsigned>& words) {
    // The patching must come before the write, while the buffer index is still the string's start.
    // Several words may share one string.
    for (unsigned word : words) buffer.write_integer_at(word, buffer._buffer_index);
    buffer.write_std_string(text, DPLX_Command_String::kLength16);
}

// The header up to the module id; answers the offsets of the part-name and
// file-name words.
NameWords writeHeader(DPLX_Command_String& buffer, unsigned id, unsigned flags, unsigned language, unsigned module) {
    buffer.write_short(static_cast<int>(id));
    buffer.write_char(static_cast<int>(flags));
    buffer.write_char(static_cast<int>(language));
    buffer.write_integer(3);
    // Only these two words can be patched later; one that gets no name stays 0.
    NameWords words{buffer._buffer_index, buffer._buffer_index + 4};
    buffer.write_integer(0);
    buffer.write_integer(0);
    buffer.write_integer(0);
    buffer.write_integer(module);
    return words;
}
}  // namespace

DPLX_Part_Packet::DPLX_Part_Packet(DPLX_Session& session) : DPLX_Change_Packet(kTypeCode, session) {}

DPLX_Part_Packet::~DPLX_Part_Packet() { clear(); }

void DPLX_Part_Packet::clear() {
    changed_.removeAll();
    // The packet owns these records but not the parts in changed_.
    for (Deleted* record : deleted_) delete record;
    deleted_.removeAll();
}

void DPLX_Part_Packet::reserve(unsigned n) {
    // Passes only the shortfall: with capacity 10, 8 parts held and n 5, it extends by 3. The
    // deleted list is not reserved.
    if (changed_.capacity() < changed_.count() + n) changed_.extend(changed_.count() + n - changed_.capacity());
}

void DPLX_Part_Packet::add_packet_item(DPLX_Part* part) {
    if (part == nullptr) return;
    if (part->flags() & DPLX_Part::kPartDeleted) {
        traceDPLX(kSource, __LINE__, "Add item - deleted part");
        // The part must still have its module here, since the module's id is copied. Writing the
        // item later needs neither object.
        deleted_.append(new Deleted{part->baseName(), part->id(), part->module()->id(), part->flags()});
    } else {
        traceDPLX(kSource, __LINE__, "Add item - new/changed part");
        changed_.append(part);
    }
    ++pendingCount_;
}

void DPLX_Part_Packet::append_reply(DPLX_Command_String& buffer, unsigned index) {
    if (index < changed_.count()) {
        traceDPLX(kSource, __LINE__, "Start add part index %d", index);
        writeChanged(buffer, *changed_[index]);
        traceDPLX(kSource, __LINE__, "Done reply packet");
    } else if (index - changed_.count() < deleted_.count()) {
        traceDPLX(kSource, __LINE__, "Start deleted part index %d", index - changed_.count());
        writeDeleted(buffer, *deleted_[index - changed_.count()]);
    }
}

void DPLX_Part_Packet::writeChanged(DPLX_Command_String& buffer, DPLX_Part& part) {
    const unsigned flags = part.flags();
    const bool verified = (flags & DPLX_Part::kVerified) != 0;
    const List<DPLX_Source_View*>& sources = part.sourceViews();
    // An unverified part reports no source files, even if it already has source views. This n also
    // sets the number of mixed records and of name pairs below.
    const unsigned n = verified ? sources.count() : 0;
    unsigned viewAttributes = (flags & DPLX_Part::kSymbolTbl) ? kViewValidated : 0;
    // A verified part without sources loses the validated mark even when it has a symbol table; an
    // unverified one with a symbol table keeps it, with a file count of 0.
    if (verified && sources.count() == 0) viewAttributes = 0;
    // The debuggee's address size; the part's own process is the session's.
    DPLX_Process* process = part.module()->process() != nullptr ? part.module()->process() : session().process();
    // Gives 10 for 4-byte addresses and 18 for 8-byte ones; without a process, 4 is assumed.
    const unsigned prefix = 2 + 2 * (process != nullptr ? process->dslProcess().addr_size() : 4);

    const NameWords header = writeHeader(buffer, part.id(), flags,
                                         static_cast<unsigned>(DPLX_Engine::languageId(static_cast<int>(part.language()))),
                                         part.module()->id());
    // View 1: one record per source view.
    std::vector<NameWords> sourceWords;
    writeViewHeader(buffer, n, 5, viewAttributes);
    for (unsigned i = 0; i < n; ++i)
        sourceWords.push_back(writeFileRecord(buffer, sources[i]->recordLength(), sources[i]->startLine(),
                                              sources[i]->lineCount(), sources[i]->attributes() | 0x20));
    if (n == 0) writeZeroRecord(buffer);
    // View 2: the disassembly, named by the part name.
    DPLX_Disassembly* disassembly = part.disassemblyIfMade();
    // Gathers the words that will point at the one part-name string: the header's and, if there is
    // a disassembly, both name words of its record.
    std::vector<unsigned> partNameWords{header.sourceFile};
    if (disassembly == nullptr) {
        writeViewHeader(buffer, 0, prefix, kViewValidated);
        writeZeroRecord(buffer);
    } else {
        writeViewHeader(buffer, 1, prefix, kViewValidated);
        // Lines start at 1, so the record's last line equals the line count.
        const NameWords words = writeFileRecord(buffer, disassembly->lineWidth(), 1, disassembly->lineCount(), 0xC0);
        partNameWords.push_back(words.sourceFile);
        partNameWords.push_back(words.baseName);
    }
    // View 3: one record per mixed view once they are made, named as the
    // source views.
    std::vector<NameWords> mixedWords;
    const List<DPLX_Mixed_View*>& mixed = part.mixedViews();
    // Mixed views are indexed in step with the source views, so with fewer than n of them the view
    // is written empty rather than read past the list's end. Any beyond n are ignored.
    if (!part.mixedViewsMade() || mixed.count() < n) {
        writeViewHeader(buffer, 0, 0, viewAttributes);
        writeZeroRecord(buffer);
    } else {
        writeViewHeader(buffer, n, prefix, viewAttributes);
        for (unsigned i = 0; i < n; ++i)
            mixedWords.push_back(writeFileRecord(buffer, mixed[i]->width(), mixed[i]->startLine(),
                                                 mixed[i]->lineCount(), mixed[i]->attributes() | 0x20));
        if (n == 0) writeZeroRecord(buffer);
    }

    // From here on only strings are written: the fixed records are complete, and their name words
    // are filled in as each string is placed.
    writeNamed(buffer, part.baseName().text(), partNameWords);
    if (const LCC_File_Inclusion* primary = part.primaryFile()) {
        CUL_File_Name name;
        const FileName base = primary->file_name(name).base();
        // With no primary file, or an empty base name, the header's file-name word stays 0.
        if (base.text().length() != 0) writeNamed(buffer, base.text(), {header.baseName});
    }
    // Names go out from the last source view to the first. Counting i down to 1 and using i - 1
    // keeps the unsigned index from wrapping: n = 2 visits 1, then 0.
    for (unsigned i = n; i > 0; --i) {
        std::vector<unsigned> pathWords{sourceWords[i - 1].sourceFile}, baseWords{sourceWords[i - 1].baseName};
        // mixedWords is empty when the mixed view was written without files; otherwise the mixed
        // record shares the strings of its source view.
        if (i - 1 < mixedWords.size()) {
            pathWords.push_back(mixedWords[i - 1].sourceFile);
            baseWords.push_back(mixedWords[i - 1].baseName);
        }
        writeNamed(buffer, sources[i - 1]->filePath().text(), pathWords);
        writeNamed(buffer, sources[i - 1]->fileName().text(), baseWords);
    }
    // Comes last, once the whole item has been written from the part.
    part.setChanged(0);
}

void DPLX_Part_Packet::writeDeleted(DPLX_Command_String& buffer, const Deleted& item) {
    const NameWords header = writeHeader(buffer, item.id, item.flags, 0, item.moduleId);
    // Three views with no files and a zero record each keep the layout of a changed part. The part
    // name is then the only string, and the file-name word stays 0.
    for (int view = 0; view < 3; ++view) {
        writeViewHeader(buffer, 0, 0, 0);
        writeZeroRecord(buffer);
    }
    writeNamed(buffer, item.name.text(), {header.sourceFile});
}
