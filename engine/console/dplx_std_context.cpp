/*
 * Converts places in the debuggee between console text and the part, view, file and line numbers
 * of a Std_Context. Reading goes through reconstruct: it takes a FILE:LINE or address token, then
 * an optional "in" qualifier, and resolves the names against the loaded modules or the default
 * view's part. Writing goes through flatten, which looks the numbers up again in a process, or
 * falls back on the stored names when there is no process or nothing was resolved. The flags tell
 * which fields hold a value. Readers share the command line's next index and step it back to
 * return tokens.
 */
#include "engine/console/dplx_std_context.h"

#include <cstdio>
#include <memory>

#include "engine/console/dplx_command_log_keywords.h"
#include "engine/console/dplx_remote_command_line.h"
#include "engine/console/dplx_remote_command_log.h"
#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/language/usl_module.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_thread_manager.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/message.h"
#include "foundation/trace.h"
#include "symbols/rdr_module.h"

namespace {

// The qualifier's keyword is read by range and written by index. Range 14 of the keyword table
// holds just index 66, "in", so the two constants must change together.
constexpr unsigned kQualifierRange = 14;
constexpr unsigned kInKeyword = 66;
constexpr wchar_t kColon[] = L":";

bool hasBase(const FileName& name) { return name.basePos() != 0; }

CharString wide(const EncodedString& text) { return CharString().loadFrom(text, EncodedString::kUTF8); }

// A name as one field of a colon-separated token.
EncodedString nameToken(const EncodedString& text) { return wide(text).makeToken(L": \"").encoded(); }

void lowerNext(DPLX_RemoteCommandLine& line) {
    // The index is unsigned, so stepping back from 0 would wrap to a huge value.
    if (line.next > 0) --line.next;
}

// The colon-separated fields of one token, at most max + 1 of them read.
unsigned splitFields(const EncodedString& token, EncodedString* fields, unsigned max) {
    // Reads one field more than it stores, so the caller can tell too many from enough: with max
    // 2, "a:b:c" stores "a" and "b" and returns 3, which the callers reject.
    DPLX_RemoteCommandLine parts(token, kColon, 0);
    unsigned n = 0;
    while (n <= max && parts.next < parts.tokenCount()) {
        EncodedString field = parts.nextToken();
        if (n < max) fields[n] = field;
        ++n;
    }
    return n;
}

// The symbol reader's base name of a module.
EncodedString readerBaseName(const DPLX_Module* module) {
    // A null module, or one without a language module, gives an empty name, which callers can pass
    // on to FileName.
    if (module == nullptr || module->uslModule() == nullptr) return EncodedString();
    return module->uslModule()->reader_module().base_name().text();
}

}  // namespace

DPLX_CommandLogQualifier::DPLX_CommandLogQualifier(const FileName& module, const FileName& part)
    : moduleName(module), partName(part) {
    if (!hasBase(moduleName)) moduleName = FileName();
    if (!hasBase(partName)) partName = FileName();
}

// For plain names a and b this gives " in a", " in a:b", or " in *:b" when just the part is known;
// the star holds the module's place so that b is not read back as a module. The names are made
// tokens as fields first, and commandText then makes the joined text a token again, matching
// parse, which takes one token and splits it afterwards.
EncodedString DPLX_CommandLogQualifier::text() const {
    static const EncodedString any("*", EncodedString::kUTF8);
    static const EncodedString colon(":", EncodedString::kUTF8);
    EncodedString q;
    if (moduleName.text().length() != 0)
        q = nameToken(moduleName.text());
    else if (partName.text().length() == 0)
        return EncodedString();
    else
        q = any;
    if (partName.text().length() != 0) {
        q += colon;
        q += nameToken(partName.text());
    }
    EncodedString out(" ", EncodedString::kUTF8);
    out += DPLX_RemoteCommandLog::commandText(kInKeyword, static_cast<const char*>(q), static_cast<const char*>(nullptr));
    return out;
}

int DPLX_CommandLogQualifier::parse(DPLX_RemoteCommandLine& line) {
    moduleName = FileName();
    partName = FileName();
    if (line.next >= line.tokenCount()) return 0;
    const EncodedString word = line.nextToken();
    // "in" counts as a qualifier only with another token behind it; otherwise just the one word
    // read so far is put back.
    if (line.next >= line.tokenCount() ||
        DPLX_CommandLogKeywords::instance()->lookup(word, kQualifierRange) == DPLX_CommandLogKeywords::kNotFound) {
        lowerNext(line);
        return 0;
    }
    EncodedString fields[2];
    const unsigned n = splitFields(line.nextToken(), fields, 2);
    bool ok = false;
    if (n == 1 && fields[0].length() != 0) {
        moduleName = FileName(fields[0]);
        ok = hasBase(moduleName);
    } else if (n == 2 && fields[0].length() != 0 && fields[1].length() != 0) {
        // A star leaves its name empty, so "*:b" gives a part alone and "a:*" a module alone.
        // "*:*" is refused below because it names nothing.
        const bool anyModule = fields[0] == EncodedString("*", EncodedString::kUTF8);
        const bool anyPart = fields[1] == EncodedString("*", EncodedString::kUTF8);
        ok = true;
        if (!anyModule) {
            moduleName = FileName(fields[0]);
            ok = hasBase(moduleName);
        }
        if (!anyPart) {
            partName = FileName(fields[1]);
            ok = ok && hasBase(partName);
        } else if (anyModule) {
            ok = false;
        }
    }
    if (ok) return 1;
    // Two steps back, for the names token and for "in", so that the next reader sees the line as
    // it was.
    lowerNext(line);
    lowerNext(line);
    moduleName = FileName();
    partName = FileName();
    return 0;
}

DPLX_CommandLogFunctionRef::DPLX_CommandLogFunctionRef(const FileName& module, const FileName& part,
                                                       const EncodedString& function)
    : qualifier(module, part), functionName(function) {}

DPLX_CommandLogFunctionRef::DPLX_CommandLogFunctionRef(DPLX_Entry* e)
    : functionName(e != nullptr ? e->qualifiedName() : EncodedString()), entry(e) {}

// Not const: the names found through the entry are stored in the qualifier. If just one name was
// given, both are replaced by the entry's own, so the pair always describes one part.
EncodedString DPLX_CommandLogFunctionRef::text() {
    if (functionName.length() == 0) return EncodedString();
    const bool bothNamed = qualifier.moduleName.text().length() != 0 && qualifier.partName.text().length() != 0;
    if (entry != nullptr && !bothNamed && entry->part() != nullptr) {
        DPLX_Part* part = entry->part();
        qualifier = DPLX_CommandLogQualifier(FileName(readerBaseName(part->module())), part->baseName());
    }
    EncodedString out = DPLX_RemoteCommandLog::consoleToken(functionName);
    out += qualifier.text();
    return out;
}

int DPLX_CommandLogFunctionRef::parse(DPLX_RemoteCommandLine& line) {
    // An entry from earlier use belongs to the old function name and would otherwise supply its
    // module and part to the new one.
    entry = nullptr;
    if (line.next >= line.tokenCount()) {
        functionName = EncodedString();
        qualifier = DPLX_CommandLogQualifier();
        return 0;
    }
    functionName = line.nextToken();
    // The result is ignored because the qualifier is optional; when it is absent, parse has put
    // its tokens back and emptied both names.
    qualifier.parse(line);
    return 1;
}

DPLX_Std_Context::DPLX_Std_Context(const Std_Context& wire) : context(wire), flags(kResolved) {}

DPLX_Std_Context::DPLX_Std_Context(const FileName& module, const FileName& part, const FileName& file, int l)
    : qualifier(module, part), fileName(file), line(static_cast<unsigned>(l)) {
    // A line of 0 or a file without a usable name leaves the whole context empty, qualifier
    // included, so no flag is set for a half-given place.
    if (line == 0 || fileName.text().length() == 0 || !hasBase(fileName)) {
        clear();
        return;
    }
    flags = kFileLine;
    if (qualifier.moduleName.text().length() != 0) flags |= kModuleName;
    if (qualifier.partName.text().length() != 0) flags |= kPartName;
}

EncodedString DPLX_Std_Context::flatten() const {
    DPLX_Process* process = nullptr;
    // Only a resolved context holds numbers to look up; a named one needs no process and is
    // written from its own fields.
    if ((flags & kResolved) != 0) {
        DPLX_Session* session = DPLX_Engine::instance()->session;
        if (session != nullptr) process = session->process();
    }
    return flatten(process);
}

EncodedString DPLX_Std_Context::flattenForOwner(DPLX_Thread_Manager* owner) const {
    return flatten(owner != nullptr ? &owner->process() : nullptr);
}

EncodedString DPLX_Std_Context::flatten(DPLX_Process* process) const {
    // A context resolved by reconstruct keeps its kFileLine or kAddress flag and can still be
    // written as typed here. One made from a wire context has neither and gives empty text.
    if (process == nullptr || (flags & kResolved) == 0) {
        if ((flags & kFileLine) != 0) {
            EncodedString out = nameToken(fileName.text());
            out += EncodedString(":", EncodedString::kUTF8);
            out += EncodedString::number(line);
            out += qualifier.text();
            return out;
        }
        if ((flags & kAddress) != 0) return addressText;
        return EncodedString();
    }
    DPLX_Part* part = process->partManager().partById(context.partId);
    if (part == nullptr) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Can't find part %d", static_cast<int>(context.partId));
        return EncodedString();
    }
    // In the disassembly view the context's line is already a disassembly line; view 3 replaces it
    // by conversion further down.
    unsigned disassemblyLine = context.line;
    // View 1 is the source view, written as FILE:LINE in MODULE:PART from the view's and the
    // part's own names.
    if (context.view == 1) {
        DPLX_Source_View* view = part->sourceView(static_cast<int>(context.fileNumber));
        if (view == nullptr) {
            traceError(__PRETTY_FUNCTION__, __LINE__, "Can't find file %d in part %s",
                       static_cast<int>(context.fileNumber), static_cast<const char*>(part->baseName().text()));
            return EncodedString();
        }
        EncodedString out = nameToken(view->fileName().text());
        out += EncodedString(":", EncodedString::kUTF8);
        out += EncodedString::number(static_cast<int>(context.line));
        static const EncodedString in(" in ", EncodedString::kUTF8);
        out += in;
        out += nameToken(readerBaseName(part->module()));
        out += EncodedString(":", EncodedString::kUTF8);
        out += nameToken(part->baseName().text());
        return out;
    }
    if (context.view == 3) disassemblyLine = part->convertContext(context).disassemblyLine;
    List<DSL_Absolute_Location*> locations;
    part->addDisassemblyLocation(locations, disassemblyLine);
    EncodedString out;
    if (locations.count() != 0) {
        // "0x", at most 16 digits of a 64-bit value and the final null take 19 bytes, so 32 is
        // enough.
        char text[32];
        std::snprintf(text, sizeof text, "0x%llx", locations[0]->address().value());
        out = EncodedString(text, EncodedString::kUTF8);
    }
    // The list holds plain pointers that this function must delete. The address is copied into
    // text first, and just the first location is used.
    for (DSL_Absolute_Location* l : locations) delete l;
    return out;
}

int DPLX_Std_Context::parseFileLine(DPLX_RemoteCommandLine& l) {
    if (l.next >= l.tokenCount()) return 0;
    EncodedString fields[2];
    const unsigned n = splitFields(l.nextToken(), fields, 2);
    if (n == 1) {
        const CharString field = wide(fields[0]);
        // CharString counts characters from 1, while the pointer counts from 0: field[1] and
        // field[2] are the prefix, and pointer + 2 is the first digit. The length test demands at
        // least one digit, so "0x" alone is no address.
        if (field.length() >= 3 && field[1] == L'0' && (field[2] == L'x' || field[2] == L'X') &&
            CharString(static_cast<const wchar_t*>(field) + 2, field.length() - 2).isHexDigits()) {
            addressText = fields[0];
            flags = kAddress;
            return 1;
        }
    } else if (n == 2 && fields[0].length() != 0) {
        unsigned number = 0;
        // Line numbers start at 1, so "a.c:0" is refused like a number that cannot be read.
        if (wide(fields[1]).asValue(number) && number > 0) {
            fileName = FileName(fields[0]);
            line = number;
            // Assigned, not added, so that flags of an earlier parse do not survive; reconstruct
            // adds the name flags afterwards.
            flags = kFileLine;
            return 1;
        }
    }
    line = 0;
    lowerNext(l);
    return 0;
}

void DPLX_Std_Context::notFound(DPLX_RemoteCommandLine& l) {
    CUL_Message message(252);
    // The names and the number are taken before clear() below, which empties the fields they come
    // from. The insert list ends with a null pointer.
    const EncodedString module = qualifier.moduleName.text();
    const EncodedString part = qualifier.partName.text();
    const EncodedString file = fileName.text();
    const EncodedString number = EncodedString::number(line);
    message.set_inserts(&module, &part, &file, &number, static_cast<const EncodedString*>(nullptr));
    lowerNext(l);
    lowerNext(l);
    clear();
    throw DPLX_RemoteCommandLog::CommandError(message);
}

int DPLX_Std_Context::reconstruct(DPLX_RemoteCommandLine& l, DPLX_Part_Manager& parts, const Std_View* defaultView) {
    clear();
    if (parseFileLine(l) == 0) return 0;
    if ((flags & kAddress) != 0) {
        DPLX_Process* process = parts.process();
        unsigned long long value = 0;
        const CharString typed = wide(addressText);
        const CharString digits(static_cast<const wchar_t*>(typed) + 2, typed.length() - 2);
        // Sixteen hex digits fill 64 bits; a longer text is refused, leading zeros included, since
        // the value would overflow.
        bool read = process != nullptr && digits.length() <= 16;
        if (read) {
            for (unsigned i = 1; i <= digits.length(); ++i) {
                const wchar_t c = digits[i];
                // parseFileLine has already checked that these are hex digits, so three ranges
                // suffice: "1F" gives 1, then 1 * 16 + 15 = 31.
                const unsigned d = c <= L'9' ? unsigned(c - L'0') : c <= L'F' ? unsigned(c - L'A' + 10) : unsigned(c - L'a' + 10);
                value = value * 16 + d;
            }
        }
        std::unique_ptr<DSL_Absolute_Location> at(
            read ? process->dslProcess().address_space().make_location(Unsigned_Bits(value)) : nullptr);
        if (at == nullptr) {
            traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot construct address %s",
                       static_cast<const char*>(addressText));
            clear();
            lowerNext(l);
            return 0;
        }
        DPLX_Part* part = parts.partAt(*at, 0);
        // The typed address and its flag stay, so flatten still returns it although no part was
        // found.
        if (part == nullptr) return 0;
        context.view = 2;
        context.partId = part->id();
        context.fileNumber = 1;
        context.line = part->contextForLocation(2, *at).disassemblyLine;
        flags |= kResolved;
        return 1;
    }
    if (qualifier.parse(l) == 1) {
        if (qualifier.moduleName.text().length() != 0) flags |= kModuleName;
        if (qualifier.partName.text().length() != 0) flags |= kPartName;
    }
    DPLX_Part* part = nullptr;
    // With both names given the default view is not consulted. Modules and parts are each tried
    // under two kinds of name.
    if ((flags & kModuleName) != 0 && (flags & kPartName) != 0) {
        DPLX_Module* module = parts.moduleByFileName(qualifier.moduleName);
        if (module == nullptr) module = parts.moduleByDebuggeeName(qualifier.moduleName);
        // An unknown module is not an error here: 0 is returned with the names and flags kept,
        // whereas a missing part in a known module throws.
        if (module == nullptr) return 0;
        part = module->findPartByFileName(qualifier.partName);
        if (part == nullptr) part = module->findPartBySourceName(qualifier.partName);
        if (part == nullptr) notFound(l);
    } else {
        if (defaultView == nullptr) return 0;
        part = parts.partById(defaultView->partId);
        // notFound does not return, so the code after it may use part without another test.
        if (part == nullptr) notFound(l);
        DPLX_Module* module = part->module();
        if ((flags & kModuleName) != 0) {
            // With one name or none, the place must lie in the default view's part: a typed name
            // is compared with that part's, and a missing one is filled in from it.
            if (!(qualifier.moduleName.base() == FileName(readerBaseName(module)))) notFound(l);
        } else if (module != nullptr) {
            qualifier.moduleName = module->loadedName();
        }
        if ((flags & kPartName) != 0) {
            if (!(qualifier.partName.base() == part->baseName())) notFound(l);
        } else {
            qualifier.partName = part->name();
        }
        flags |= kModuleName | kPartName;
    }
    DPLX_Source_View* view = part->sourceViewByName(fileName);
    if (view == nullptr || line > view->lineCount()) notFound(l);
    context.view = 1;
    context.partId = part->id();
    // flatten passes this number to sourceView to find the file again, so it must be the part's
    // own numbering.
    context.fileNumber = static_cast<unsigned>(part->sourceViewNumber(view->fileInclusion()));
    context.line = line;
    flags |= kResolved;
    return 1;
}

// The builders of a context's console text live with the text form.
void DPLX_RemoteCommandLog::appendContext(EncodedString& line, const Std_Context& context) {
    appendContext(line, DPLX_Std_Context(context));
}

void DPLX_RemoteCommandLog::appendContext(EncodedString& line, const DPLX_Std_Context& context) {
    static const EncodedString blank(" ", EncodedString::kUTF8);
    // The context text is not made a token, because the blanks around its "in" must keep
    // separating tokens. The leading blank is written even when the text is empty.
    line += blank;
    line += context.flatten();
}
