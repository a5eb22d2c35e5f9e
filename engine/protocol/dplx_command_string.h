// DPLX_Command_String: a protocol packet buffer being built: big-endian
// writes at the index, patching of words already written, and deferred
// payloads (strings, contexts, integers) that go behind the body and are
// reached through 32-bit offset words. DPLX_LocationViews: the position of
// one debuggee location in every view of its part.
#ifndef ENGINE_PROTOCOL_DPLX_COMMAND_STRING_H
#define ENGINE_PROTOCOL_DPLX_COMMAND_STRING_H

#include <memory>
#include <vector>

#include "engine/protocol/dplx_command_string_ro.h"

class CharString;
class CUL_Message;
class FileName;

struct DPLX_LocationViews {
    unsigned zero = 0;  // always 0
    unsigned partId = 0;
    unsigned moduleId = 0;
    unsigned fileNumber = 0;
    unsigned sourceLine = 0;
    unsigned disassemblyLine = 0;
    unsigned mixedLine = 0;

    // Part and module known, and a disassembly line or a file with a source
    // or mixed line.
    bool isKnown() const {
        return partId != 0 && moduleId != 0 &&
               (disassemblyLine != 0 || (fileNumber != 0 && (sourceLine != 0 || mixedLine != 0)));
    }
};

class DPLX_Command_String : public DPLX_Command_StringRO {
public:
    // Longest text behind a 16-bit length.
    static constexpr unsigned kMaxShortString = 32767;

    // One payload written behind the body.
    class DeferredItem {
    public:
        explicit DeferredItem(bool present = true) : present_(present) {}
        virtual void write(DPLX_Command_String& packet) = 0;
        virtual ~DeferredItem();
        bool isPresent() const { return present_; }

    protected:
        bool present_;
    };

    // A text with its length prefix; present when the text is not empty, or,
    // from a message, when the message has a number or a literal text.
    class DeferredString : public DeferredItem {
    public:
        DeferredString(const EncodedString& text, TextStringType type);
        DeferredString(const CUL_Message& message, TextStringType type);
        void write(DPLX_Command_String& packet) override;

    private:
        EncodedString text_;
        TextStringType type_;
    };

    class DeferredContext : public DeferredItem {
    public:
        explicit DeferredContext(const Std_Context& context) : context_(context) {}
        void write(DPLX_Command_String& packet) override;

    private:
        Std_Context context_;
    };

    // A number of 1, 2 or 4 bytes.
    class DeferredInteger : public DeferredItem {
    public:
        DeferredInteger(unsigned value, unsigned size) : value_(value), size_(size) {}
        void write(DPLX_Command_String& packet) override;

    private:
        unsigned value_;
        unsigned size_;
    };

    // The payload of one offset word: its items, written one after the other.
    class DeferredBlock {
    public:
        explicit DeferredBlock(unsigned placeholder) : placeholder_(placeholder) {}
        // A null item is ignored, an absent one destroyed, a present one kept.
        void add_item(DeferredItem* item);
        unsigned placeholder() const { return placeholder_; }
        unsigned itemCount() const { return static_cast<unsigned>(items_.size()); }

    private:
        friend class DPLX_Command_String;
        unsigned placeholder_;  // offset of the word that receives the payload's offset
        std::vector<std::unique_ptr<DeferredItem>> items_;
    };

    DPLX_Command_String(String_Type type, unsigned capacity, const unsigned char* bytes = nullptr);
    DPLX_Command_String(const DPLX_Command_String&) = delete;
    DPLX_Command_String& operator=(const DPLX_Command_String&) = delete;
    ~DPLX_Command_String() override;

    void write_integer(unsigned v);
    void write_repeated_integer(unsigned v, unsigned n);
    void write_short(int v);
    void write_repeated_short(unsigned v, unsigned n);
    void write_char(int v);
    void write_fill(int byte, unsigned n);
    void write_std_string(const EncodedString& text, TextStringType type);
    void write_context(const Std_Context& context);
    // Contexts of views 1 to n of the location.
    void write_view_contexts(int n, const DPLX_LocationViews& location);

    // Overwrites the word at offset, which must lie in the packet; returns
    // offset + 4. The index stays.
    unsigned write_integer_at(unsigned offset, unsigned v);
    // The word at offset 4: a request's length, a reply's return code.
    void write_length_word(unsigned v);

    // A placeholder word now and a block for the item (none: an empty block
    // that the caller may fill). The buffer owns the block.
    DeferredBlock* add_deferred(DeferredItem* item);
    void write_deferred_string(const EncodedString& text, TextStringType type);
    void write_deferred_string(const wchar_t* text, TextStringType type);
    void write_deferred_string(const CharString& text, TextStringType type);
    void write_deferred_string(const CUL_Message& message, TextStringType type);
    void write_deferred_string(const FileName& name, TextStringType type);
    void write_deferred_context(const Std_Context& context);
    void write_deferred_view_contexts(int n, const DPLX_LocationViews& location);
    // Writes the payloads of every queued block in queue order, each
    // non-empty block's offset into its placeholder, and empties the queue.
    void write_deferred_items();
    unsigned deferredBlockCount() const { return static_cast<unsigned>(deferred_.size()); }

    // Makes room for n bytes at offset at.
    void ensure_capacity(unsigned long long n, unsigned at);

private:
    // Copies n bytes at the index and advances it, raising the length.
    void put(const unsigned char* bytes, unsigned n);

    std::vector<std::unique_ptr<DeferredBlock>> deferred_;
};

#endif
