#include "symbols/irdr_event_dispatcher.h"

#include <cstdint>
#include <cxxabi.h>
#include <exception>

#include "foundation/critical_section.h"
#include "foundation/std_thread.h"
#include "foundation/trace.h"
#include "symbols/irdr_object_module_reader.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {

// Trace lines show addresses as 32-bit words.
unsigned addressWord(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

UNIX_Critical_Section& instanceLock() {
    static UNIX_Critical_Section* const lock = new UNIX_Critical_Section;
    return *lock;
}

IRDR_Event_Dispatcher* current = nullptr;

}  // namespace

IRDR_Event_Dispatcher::IRDR_Event_Dispatcher() : CUL_EventDispatcher(0), blockCount_(0), blockable_(1), blocked_(0), stopping_(0) {
    gate_.post();
}

IRDR_Event_Dispatcher::~IRDR_Event_Dispatcher() = default;

IRDR_Event_Dispatcher* IRDR_Event_Dispatcher::instance() {
    CUL_Section_Hold lock(instanceLock());
    if (current == nullptr) current = new IRDR_Event_Dispatcher;
    return current;
}

void IRDR_Event_Dispatcher::destroy() {
    {
        // Waits for a purge in progress. The gate opens, so that a thread
        // held there with an event it took can reach the end; that event is
        // discarded like the queued ones.
        CUL_Section_Hold lock(lock_);
        {
            CUL_Section_Hold forget(instanceLock());
            if (current == this) current = nullptr;
        }
        stopping_.store(1);
        _set_blockable(0);
    }
    // The object may be gone as soon as the dispatcher is stopped.
    CUL_EventDispatcher::destroy();
}

int IRDR_Event_Dispatcher::blockCount() const {
    CUL_Section_Hold lock(const_cast<UNIX_Critical_Section&>(lock_));
    return blockCount_;
}

void IRDR_Event_Dispatcher::block_increment() {
    CUL_Section_Hold lock(lock_);
    ++blockCount_;
    if (blockCount_ == 1 && blockable_.load() != 0) _block();
}

void IRDR_Event_Dispatcher::block_decrement() {
    CUL_Section_Hold lock(lock_);
    if (blockCount_ <= 0) return;
    --blockCount_;
    if (blockCount_ == 0 && blockable_.load() != 0) _unblock();
}

void IRDR_Event_Dispatcher::_block() {
    if (blocked_.load() == 0) {
        gate_.reset();
        blocked_.store(1);
    }
}

void IRDR_Event_Dispatcher::_unblock() {
    if (blocked_.load() != 0) {
        gate_.post();
        blocked_.store(0);
    }
}

void IRDR_Event_Dispatcher::_set_blockable(int on) {
    if (on != 0) {
        blockable_.store(1);
        if (blockCount_ > 0)
            _block();
        else
            _unblock();
    } else {
        blockable_.store(0);
        _unblock();
    }
}

void IRDR_Event_Dispatcher::purge_module_events(RDR_Module* module) {
    CUL_Section_Hold lock(lock_);
    if (onDispatchThread()) {
        // Waiting here for this very thread would never end.
        purge(module);
        return;
    }
    const int wasBlockable = blockable_.load();
    UNIX_Event_Semaphore done;
    // Queued before the gate opens, so that a thread held at the gate takes
    // it right after the event it holds, before any other of the module.
    _priority_enqueue(*new IRDR_Event_Purge_Module_Events(this, module, &done, wasBlockable));
    if (wasBlockable != 0) _set_blockable(0);
    done.wait();
    if (wasBlockable != 0) _set_blockable(1);
}

void IRDR_Event_Dispatcher::_process_event(CUL_Event* event) {
    if (blockable_.load() != 0 && blocked_.load() != 0) gate_.wait();
    if (stopping_.load() != 0) {
        event->setPurged();
        delete event;
        return;
    }
    // A failure inside an event ends that event only; the thread goes on.
    try {
        CUL_EventDispatcher::_process_event(event);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "IRDR_Event_Dispatcher: an event failed and was ended: %s", e.what());
        delete event;
    } catch (...) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "IRDR_Event_Dispatcher: an event failed and was ended");
        delete event;
    }
    StdThread::thread_yield();
}

void IRDR_Build_Module_Info_Event::handle_it() {
    if (module_ == nullptr) return;
    RDR_Executable_Module_Reader* reader = module_->executable_module_reader();
    if (reader == nullptr) return;
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "IRDR_Event_Dispatcher: handling IRDR_Build_Module_Info_Event for %s",
             static_cast<const char*>(module_->base_name().text()));
    IRDR_Event_Dispatcher* dispatcher = IRDR_Event_Dispatcher::instance();
    for (const RDR_Compiled_Unit* unit : reader->compiled_units()) {
        IRDR_Build_Link_Symbols_Event* links = new IRDR_Build_Link_Symbols_Event(unit, reader);
        links->setOwner(module_);
        dispatcher->post(*links, 2);
        IRDR_Build_Symbol_Info_Event* info = new IRDR_Build_Symbol_Info_Event(unit);
        info->setOwner(module_);
        dispatcher->post(*info, 3);
    }
}

void IRDR_Build_Link_Symbols_Event::handle_it() {
    if (unit_ == nullptr || reader_ == nullptr) return;
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "IRDR_Event_Dispatcher: handling IRDR_Build_Link_Symbols_Event");
    List<const RDR_Link_Symbol*> built;
    reader_->link_symbols(built, *unit_);
}

void IRDR_Build_Symbol_Info_Event::handle_it() {
    if (unit_ == nullptr) return;
    IRDR_Object_Module_Reader* reader = dynamic_cast<IRDR_Object_Module_Reader*>(unit_->object_module_reader());
    if (reader == nullptr) return;
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "IRDR_Event_Dispatcher: handling IRDR_Build_Symbol_Info_Event");
    CUL_Section_Hold lock(reader->getModuleMutex());
    reader->__build_all_symbol_info();
}

IRDR_Event_Purge_Module_Events::~IRDR_Event_Purge_Module_Events() {
    if (done_ != nullptr) done_->post();
}

void IRDR_Event_Purge_Module_Events::handle_it() {
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "IRDR_Event_Dispatcher: Purging all reader events with tag = %x",
             addressWord(module_));
    dispatcher_->purge(module_);
    // The gate was opened for this event only: it is as before when the
    // thread takes the next one. The purging caller holds the lock and waits.
    if (restoreBlockable_ != 0) dispatcher_->_set_blockable(1);
}
