// The fixture of the result-tree tests: the scripted engine, records of
// unit 0, and result items loaded from scripted memory.
#ifndef EVALUATOR_RESULTS_TESTS_RESULTS_FIXTURE_H
#define EVALUATOR_RESULTS_TESTS_RESULTS_FIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include "evaluator/results/root_tree_node.h"
#include "evaluator/runtime/runtime_stack.h"
#include "evaluator/runtime/stack_item.h"
#include "evaluator/types/tests/types_fixture.h"

class ResultsTest : public TypesTest {
protected:
    void SetUp() override {
        TypesTest::SetUp();
        scripted::script() = scripted::Script();
    }
    // An item of type t loaded from bytes placed at address.
    std::unique_ptr<StackItem> item(const TypeItem& t, const std::vector<unsigned char>& bytes,
                                    unsigned long long address = 0x1000) {
        scripted::poke(address, bytes);
        std::unique_ptr<StackItem> made(RuntimeStack::makeStackItem(t));
        made->load(DebuggeeLocation(address32() ? DebuggeeAddress(static_cast<unsigned>(address))
                                                : DebuggeeAddress(address)));
        return made;
    }
    bool address32() const { return state_._addr32 != 0; }
    // The text of the root over result in rep, or "41" when it has none.
    std::string show(RootTreeNode& root, StackItem& result, int rep) {
        const char* text = nullptr;
        const unsigned short rc = root.FormatValue(rep, result, text);
        return rc == 38 ? std::string(text) : std::to_string(rc);
    }
    std::string show(const TypeItem& t, const std::vector<unsigned char>& bytes, int rep) {
        std::unique_ptr<StackItem> result = item(t, bytes);
        RootTreeNode root(t, state_);
        return show(root, *result, rep);
    }
    static std::string str(const ByteString& b) {
        return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
    }
    TypeRecords unit{0};
};

#endif
