// RDR_Event_Dispatcher: the symbol reader's background-reading dispatcher,
// as far as its hosts hold the background thread back.
#ifndef SYMBOLS_RDR_EVENT_DISPATCHER_H
#define SYMBOLS_RDR_EVENT_DISPATCHER_H

class RDR_Event_Dispatcher {
public:
    // The reader's dispatcher, made on first use; null when there is none.
    // Hosts bind it through the foundation's stub.
    static RDR_Event_Dispatcher* instance();

    // Raises the block count; from 0 to 1 the background thread is held.
    virtual void block_increment() = 0;
    // Lowers a non-zero block count; from 1 to 0 the thread is released.
    virtual void block_decrement() = 0;

protected:
    virtual ~RDR_Event_Dispatcher() = default;
};

#endif
