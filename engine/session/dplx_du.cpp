#include "engine/session/dplx_du.h"

#include "engine/debuggee/dsl_thread.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_thread_manager.h"

DPLX_DU::DPLX_DU(DPLX_Process& process, DPLX_Thread_Manager& manager, USL_Thread& thread, int id)
    : threadManager_(&manager), thread_(&thread), process_(&process), stackManager_(process, *this),
      registerManager_(process, *this), id_(id) {
    views_.zero = static_cast<unsigned>(id);
    thread.add_listener(*this);
}

DPLX_DU::~DPLX_DU() {
    thread_->remove_listener(*this);
    removeStackMonitor();
    registerManager_.release();
}

void DPLX_DU::addRegisterMonitor() { ++monitorCount_; }

void DPLX_DU::removeRegisterMonitor() {
    if (monitorCount_ > 0) --monitorCount_;
}

void DPLX_DU::addStackMonitor() {
    stackMonitored = 1;
    stackManager_.build();
    ++monitorCount_;
}

void DPLX_DU::removeStackMonitor() {
    stackMonitored = 0;
    const int wasMonitored = stackManager_.monitored();
    stackManager_.release();
    if (wasMonitored != 0 && monitorCount_ > 0) --monitorCount_;
}

void DPLX_DU::updateStack() {
    stackMonitored = 1;
    stackManager_.rebuild();
}

void DPLX_DU::refresh() {
    if (stackMonitored != 0) stackManager_.rebuild();
    if (monitorCount_ != 0) registerManager_.update();
}

void DPLX_DU::newStop() {
    viewsValid_ = 0;
    views_ = DPLX_LocationViews();
    views_.zero = static_cast<unsigned>(id_);
}

const DPLX_LocationViews& DPLX_DU::currentContext(int compute) {
    if (compute != 0 && viewsValid_ == 0) {
        viewsValid_ = 1;
        views_ = threadManager_->locationViews(thread_->dsl_thread().location(), *this);
    }
    return views_;
}

void DPLX_DU::thread_removed(DSL_Thread_Event_Handler::Thread_Remove_Reason) {
    removed = 1;
    // Neither reason ends the process: a thread that ends leaves a deleted
    // unit for the next stop, and the program's end comes from the process.
    threadManager_->remove_thread(*this, 0);
    delete this;
}

void DPLX_DU::special_trap_hit(const Special_Trap& trap, int flag) { threadManager_->threadException(*this, trap, flag); }

void DPLX_DU::thread_stopped(DSL_Thread_Event_Handler::Thread_Stop_Reason kind) {
    if (kind == DSL_Thread_Event_Handler::kExec) threadManager_->threadExeced(*this);
    if (kind == DSL_Thread_Event_Handler::kFork) threadManager_->threadForked(*this);
    if (kind == DSL_Thread_Event_Handler::kCountedHit) threadManager_->threadStoppedAtBreakpoint(*this);
    threadManager_->setCurrentDU(this);
}
