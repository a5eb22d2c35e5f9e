// The fixture of the evaluator's unit tests: the scripted engine table and a
// current handle (32-bit unless the test asks for 64), undone after each test
// with the scopes and types it made.
#ifndef EVALUATOR_SERVICES_TESTS_SCRIPTED_FIXTURE_H
#define EVALUATOR_SERVICES_TESTS_SCRIPTED_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>

#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "evaluator/services/tests/scripted_engine.h"
#include "evaluator/types/created_type_item.h"
#include "evaluator/types/scope_item.h"

class ScriptedServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SVC::InitializeServiceFunctions(&scripted::table());
        HandleState::makeCurrent(&state_);
    }
    void TearDown() override {
        // What the handle made: its scopes (first: their symbols' types may
        // be created ones), then its created types.
        while (state_._scopes != nullptr) delete state_._scopes;
        delete state_._createdTypes;
        state_._createdTypes = nullptr;
        HandleState::makeCurrent(nullptr);
        DBG2_SERVICE_FUNCTIONS none{};
        SVC::InitializeServiceFunctions(&none);
    }
    void width64() { state_._addr32 = 0; }
    // The code of the InvalidOp the call raises, 0 when it raises none.
    static int raised(const std::function<void()>& call) {
        try {
            call();
        } catch (const InvalidOp& e) {
            return e.code();
        }
        return 0;
    }
    HandleState state_;
};

#endif
