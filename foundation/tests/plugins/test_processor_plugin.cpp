// A stand-in for the processor plug-in: knows the entry "HSL_Processor" (a
// model whose register-group list holds as many items as its register size)
// and "TestLastSize", but not "HSL_Disassembler".
#include <cstring>

#include "foundation/module_loader.h"
#include "ppc/hsl_processor.h"

namespace {

// Just enough of a model to be told apart by its group count; the lookups find nothing, so callers
// get null.
class TestProcessor : public HSL_Processor {
public:
    explicit TestProcessor(unsigned size) {
        // The groups are null pointers, so the list may be counted but its items must not be used.
        // Size 4 gives a count of 4.
        for (unsigned i = 0; i < size; ++i) groups_.append(nullptr);
    }
    const HSL_Register* defaultFrameBaseRegister() const override { return nullptr; }
    const HSL_Register* find_register(const EncodedString&) const override { return nullptr; }
    const HSL_Register* find_register(unsigned) const override { return nullptr; }
    const HSL_Register* findDWARFregister(unsigned) const override { return nullptr; }
    const HSL_Register* instruction_pointer() const override { return nullptr; }
    const List<HSL_Register_Group*>& register_groups() const override { return groups_; }
    HSL_Register_Context* createRegisterContext(const HSL_Machine_Expression_Context&) const override {
        return nullptr;
    }

private:
    List<HSL_Register_Group*> groups_;
};

// Starts at a value that the tests never request, so a size left over from start-up cannot pass
// for a real call.
unsigned lastSize = 0xFFFFFFFFu;

HSL_Processor& processor(unsigned int size) {
    // Recorded before the choice, so the caller's own value is seen: a request for 0 is stored as
    // 0 although it gets the 8-group model.
    lastSize = size;
    // Made once and never freed, so the returned references stay valid and equal sizes give the
    // same object.
    static TestProcessor* const model32 = new TestProcessor(4);
    static TestProcessor* const model64 = new TestProcessor(8);
    return size == 4 ? *model32 : *model64;
}

unsigned testLastSize() { return lastSize; }

}  // namespace

// The label exports the function under the symbol "main", which the loader looks up, without
// defining a C++ function of that name.
extern "C" int plugin_main(const char* entryName, void** entry) __asm__("main");

// Returns 1 and sets *entry for a known name. For others it returns 0 and leaves *entry alone, so
// callers must test the result first.
extern "C" int plugin_main(const char* entryName, void** entry) {
    if (std::strcmp(entryName, "HSL_Processor") == 0) {
        *entry = entryAddress(&processor);
        return 1;
    }
    if (std::strcmp(entryName, "TestLastSize") == 0) {
        *entry = entryAddress(&testLastSize);
        return 1;
    }
    return 0;
}
