// The symbol reader's dispatcher of the request tests: a command object
// blocks and unblocks it; here that does nothing. Included once per test
// program.
#ifndef ENGINE_REQUESTS_TESTS_READER_DISPATCHER_H
#define ENGINE_REQUESTS_TESTS_READER_DISPATCHER_H

#include "symbols/rdr_event_dispatcher.h"

namespace request_tests {

class ReaderDispatcher : public RDR_Event_Dispatcher {
public:
    void block_increment() override {}
    void block_decrement() override {}
};

}  // namespace request_tests

RDR_Event_Dispatcher* RDR_Event_Dispatcher::instance() {
    static request_tests::ReaderDispatcher dispatcher;
    return &dispatcher;
}

#endif
