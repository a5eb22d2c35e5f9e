// The fixture of the type tests: the scripted engine table and a current
// handle of the chosen width; the handle's created types go with each test.
#ifndef EVALUATOR_TYPES_TESTS_TYPES_FIXTURE_H
#define EVALUATOR_TYPES_TESTS_TYPES_FIXTURE_H

#include "evaluator/services/tests/scripted_fixture.h"
#include "evaluator/types/created_type_item.h"
#include "evaluator/types/tests/type_records.h"

class TypesTest : public ScriptedServicesTest {
protected:
    void TearDown() override {
        delete state_._createdTypes;
        state_._createdTypes = nullptr;
        ScriptedServicesTest::TearDown();
    }
    // The number of items in the handle's list.
    static unsigned createdCount() {
        unsigned n = 0;
        for (const CreatedTypeItem* item = CreatedTypeItem::firstItem(); item != nullptr; item = item->nextItem()) ++n;
        return n;
    }
};

#endif
