/*
 * Keeps one file of a part as lines and hands them out with line numbers and code marks. locate
 * searches for the file and passes its path to loadLines, which fills lines_ and settles the width
 * and the line count. getLines and findString load on demand unless the view is local, and both
 * build their text in lineText, which takes the tab-expanded body from bodyOf. setFileInfo can fix
 * a line count before a load; the load then pads to it or raises it, and padded_ makes the next
 * request read the file again.
 */
#include "engine/views/dplx_source_view.h"

#include <string>

#include "engine/debuggee/dsl_process.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_file_inclusion.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "foundation/file_system.h"
#include "foundation/trace.h"

namespace {

constexpr unsigned kLanguageTolvar = 5;

// A null pointer becomes an empty string here, because std::string must not be built from one.
std::string bytesOf(const EncodedString& s) {
    const char* p = s;
    return p != nullptr ? std::string(p, s.length()) : std::string();
}

EncodedString utf8(const std::string& s) { return EncodedString(ByteString(s.data(), static_cast<unsigned>(s.size())), EncodedString::kUTF8); }

// A number wider than the field stays whole: 12 at width 5 gets three blanks in front, while
// 123456 takes six columns and moves the text by one.
std::string rightJustified(unsigned number, unsigned width) {
    std::string digits = std::to_string(number);
    if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
    return digits;
}

// Changes ASCII letters only, byte for byte, so multi-byte characters stay intact and offsets
// found in the lowered text also hold in the original.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Characters (UTF-8 lead bytes) before a byte offset, and the byte offset of
// a character position.
unsigned charactersBefore(const std::string& s, std::string::size_type bytes) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so a character of several bytes
    // counts once, at its lead byte.
    unsigned n = 0;
    for (std::string::size_type i = 0; i < bytes && i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
    return n;
}
// The position just past the last character is valid and gives the size. With one two-byte
// character between "a" and "b", character 2 is byte 3, character 3 is the size 4, and character 4
// gives npos.
std::string::size_type byteOfCharacter(const std::string& s, unsigned characters) {
    std::string::size_type i = 0;
    for (unsigned n = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (n++ == characters) return i;
    }
    return characters <= charactersBefore(s, s.size()) ? s.size() : std::string::npos;
}

}  // namespace

DPLX_Source_View::DPLX_Source_View(const LCC_File_Inclusion* inclusion, DPLX_Part* part, int index)
    : inclusion_(inclusion), part_(part), fileNumber_(static_cast<unsigned>(index) + 1) {
    CUL_File_Name name;
    filePath_ = inclusion->file_name(name);
    fileName_ = filePath_.base();
}

DPLX_Source_View::~DPLX_Source_View() { unloadLines(); }

// Without a process the part's word size in bits stands in: 32 gives 4.
unsigned DPLX_Source_View::addressSize() const {
    DPLX_Process* process = part_->module() != nullptr ? part_->module()->process() : nullptr;
    if (process != nullptr) return process->dslProcess().addr_size();
    return part_->wordSize() / 8;
}

// The attempted bit is set before the search, so a file that isn't found is not looked for again
// until setSourceFile clears it. The assignment also drops the other attribute bits.
void DPLX_Source_View::locate() {
    if (attributes_ & kViewVerifyAttempted) return;
    attributes_ = kViewVerifyAttempted;
    CUL_File_System* fs = CUL_File_System::instance();
    CUL_File_Name found;
    fs->searchSourceFile(found, filePath_, EncodedString());
    // The second search tries the bare file name in the directory of the part.
    if (found.text().length() == 0)
        fs->searchSourceFile(found, filePath_.base(), part_->name().directory());
    if (found.text().length() == 0) return;
    filePath_ = found;
    if (loadLines() == 0) attributes_ |= kViewVerified;
    part_->setChanged(8);
}

// A failed read leaves unpadded lines in place, but padded ones are already gone by then. On
// success the strings move from the read list to lines_, which owns them from there on.
int DPLX_Source_View::loadLines() {
    if (padded_) unloadLines();
    List<EncodedString*> read;
    if (CUL_File_System::instance()->read_source_file(filePath_, read) != 0) {
        for (EncodedString* line : read) delete line;
        return kFileLoadErr;
    }
    unloadLines();
    const DPLX_Engine* engine = DPLX_Engine::instance();
    const unsigned tab = engine->tabGrid != 0 ? engine->tabGrid : (engine->tabWidth != 0 ? engine->tabWidth : 8);
    unsigned widest = 0;
    for (EncodedString* line : read) {
        const char* p = *line;
        unsigned w = line->length();
        // A tab counts as its own byte plus a whole tab: ten bytes with one tab of 8 count as 18.
        for (unsigned i = 0; i < line->length(); ++i)
            if (p[i] == '\t') w += tab;
        if (w > widest) widest = w;
        lines_.append(line);
    }
    if (widest > textWidth_) textWidth_ = widest;
    // Text of 70 columns with four-byte addresses gives 70 + 8 + 4 = 82; for the padded language
    // the base rises to 80 and the width to 92.
    unsigned base = textWidth_ > givenWidth_ ? textWidth_ : givenWidth_;
    if (part_->language() == kLanguageTolvar && base < 80) base = 80;
    width_ = base + 2 * addressSize() + 4;

    const unsigned expected = lineCount_;
    const unsigned got = lines_.count();
    // A count already given is a lower limit. With 120 expected and 100 read, 20 empty lines are
    // added; with 100 expected and 120 read, the count rises to 120. Both cases set padded_.
    if (expected == 0 || expected == got) {
        lineCount_ = got;
        padded_ = 0;
    } else {
        padded_ = 1;
        while (lines_.count() < expected) lines_.append(new EncodedString());
        lineCount_ = lines_.count();
    }
    return 0;
}

// lineCount_ stays, because the next load compares the file with it.
void DPLX_Source_View::unloadLines() {
    for (EncodedString* line : lines_) delete line;
    lines_.removeAll();
}

std::string DPLX_Source_View::bodyOf(unsigned line) const {
    const unsigned skip = line - firstLine_;
    // The subtraction wraps for a line before firstLine_; the test below rejects that case before
    // skip is used as an index.
    if (line < firstLine_ || skip >= lines_.count()) return std::string();
    const EncodedString& text = *lines_[skip];
    const char* p = text;
    if (p == nullptr) return std::string();
    bool tabs = false;
    for (unsigned i = 0; i < text.length() && !tabs; ++i) tabs = p[i] == '\t';
    if (!tabs) return bytesOf(text);
    // Tabs are expanded in a copy, so the stored line keeps its own.
    EncodedString expanded(text);
    DPLX_Engine::instance()->expandTabs(expanded);
    return bytesOf(expanded);
}

void DPLX_Source_View::lineText(EncodedString& out, unsigned line, unsigned numberWidth) {
    if (line < firstLine_ || line - firstLine_ >= lineCount_) return;
    std::string text = numberWidth != 0 ? rightJustified(line, numberWidth) + " " : std::string(" ");
    text += bodyOf(line);
    if (part_->language() == kLanguageTolvar) {
        // The prefix and 80 columns, counted in characters.
        const unsigned wanted = numberWidth + 81;
        const unsigned have = charactersBefore(text, text.size());
        if (have < wanted) text.append(wanted - have, ' ');
    }
    out = utf8(text);
}

void DPLX_Source_View::lineNumberText(EncodedString& out, unsigned line, unsigned numberWidth) const {
    out = utf8((numberWidth != 0 ? rightJustified(line, numberWidth) : std::string()) + "  ");
}

int DPLX_Source_View::lineTexts(List<EncodedString*>& texts, unsigned numberWidth, unsigned first, unsigned count) {
    int rc = 0;
    const bool local = (attributes_ & kViewLocal) != 0;
    // A failed load doesn't stop the texts: when a line count is known, the lines follow with
    // empty bodies and the error is returned beside them.
    if (!local && needsLoad()) rc = loadLines();
    const unsigned skip = first >= firstLine_ ? first - firstLine_ : 0;
    if (skip >= lineCount_) return rc;
    const unsigned start = first >= firstLine_ ? first : firstLine_;
    for (unsigned i = 0; i < count && i < lineCount_ - skip; ++i) {
        EncodedString* text = new EncodedString();
        if (local)
            lineNumberText(*text, start + i, numberWidth);
        else
            lineText(*text, start + i, numberWidth);
        texts.append(text);
    }
    return rc;
}

// flags gets count entries even past the last line, while texts ends there. The caller deletes the
// texts.
int DPLX_Source_View::getLines(List<EncodedString*>& texts, List<unsigned char>& flags, unsigned first,
                               unsigned count) {
    if (count == 0) return 0;
    const int rc = lineTexts(texts, 5, first, count);
    const unsigned char base = (attributes_ & kViewLocal) ? 0x40 : 0;
    List<int> code;
    if (inclusion_->unit() != nullptr) inclusion_->unit()->lines_of_file(code, *inclusion_);
    // Both ascending: one walk.
    unsigned k = 0;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned long long line = static_cast<unsigned long long>(first) + i;
        while (k < code.count() && code[k] >= 0 && static_cast<unsigned long long>(code[k]) < line) ++k;
        const bool hasCode = k < code.count() && code[k] >= 0 && static_cast<unsigned long long>(code[k]) == line;
        flags.append(static_cast<unsigned char>(base | (hasCode ? 0x80 : 0)));
    }
    return rc;
}

unsigned DPLX_Source_View::findString(const EncodedString& text, unsigned& column, unsigned start, unsigned count,
                                      int caseSensitive) {
    // A local view's file is the user interface's: never read here.
    if (!(attributes_ & kViewLocal) && needsLoad()) loadLines();
    if (count == 0) return 0;
    const unsigned long long end = static_cast<unsigned long long>(start) + count - 1;
    const unsigned last = end < lineCount_ ? static_cast<unsigned>(end) : lineCount_;
    const unsigned givenColumn = column;
    unsigned found = searchLines(text, column, start, last, caseSensitive);
    if (found == 0 && count == lineCount_ && !(start == 1 && givenColumn == 1)) {
        column = 1;
        found = searchLines(text, column, 1, start, caseSensitive);
    }
    return found;
}

unsigned DPLX_Source_View::searchLines(const EncodedString& text, unsigned& column, unsigned first, unsigned last,
                                       int caseSensitive) {
    if (last > lineCount_) last = lineCount_;
    std::string wanted = bytesOf(text);
    if (!caseSensitive) wanted = lowered(wanted);
    unsigned from = column != 0 ? column : 1;
    // The starting column holds for the first line only. Number width 0 leaves one blank before
    // the body, so text at the very start of a source line is found in column 2.
    for (unsigned line = first; line >= 1 && line <= last; ++line) {
        EncodedString lineText_;
        lineText(lineText_, line, 0);
        std::string s = bytesOf(lineText_);
        if (!caseSensitive) s = lowered(s);
        const std::string::size_type at = byteOfCharacter(s, from - 1);
        if (at != std::string::npos) {
            const std::string::size_type hit = s.find(wanted, at);
            if (hit != std::string::npos) {
                column = charactersBefore(s, hit) + 1;
                return line;
            }
        }
        from = 1;
        if (line == last) break;
    }
    return 0;
}

void DPLX_Source_View::setFileInfo(unsigned width, unsigned firstLine, unsigned lineCount, const EncodedString& path,
                                   const EncodedString& name, unsigned char attributes) {
    const int known = inclusion_->last_line();
    // The larger count wins: 100 given and 120 known from the line information make 120. A last
    // line of 0 or below is ignored.
    lineCount_ = known > 0 && static_cast<unsigned>(known) > lineCount ? static_cast<unsigned>(known) : lineCount;
    width_ = width;
    givenWidth_ = width;
    firstLine_ = firstLine;
    filePath_ = FileName(path);
    fileName_ = FileName(name);
    attributes_ = attributes;
}

void DPLX_Source_View::setSourceFile(const EncodedString& path) {
    filePath_ = FileName(path);
    // Clearing the attributes lets locate search again, and clearing the widths keeps the old
    // file's widest line out of the next load. The line count stays, so a shorter file is padded
    // to it.
    attributes_ = 0;
    width_ = 0;
    textWidth_ = 0;
    givenWidth_ = 0;
    unloadLines();
}
