// Events per second through the standard dispatcher: posted from the
// benchmark thread, run on the dispatch thread.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/event_dispatcher.h"

namespace {

// Counts down the events of one iteration, so that the benchmark thread sleeps until the dispatch
// thread has run them all.
class Batch {
public:
    explicit Batch(int64_t size) : left_(size) {}
    void ran() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Notified under the lock: wait() cannot return until the lock is released, so the Batch,
        // local to one iteration, is not destroyed while done_ is still in use here.
        if (--left_ == 0) done_.notify_one();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return left_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int64_t left_;
};

class CountEvent : public CUL_Event {
public:
    explicit CountEvent(Batch& batch) : batch_(batch) {}
    void handle_it() override { batch_.ran(); }

private:
    Batch& batch_;
};

void BM_StandardDispatcherPostAndRun(benchmark::State& state) {
    CUL_Dispatcher* dispatcher = CUL_StandardDispatcher::instance();
    const int64_t batchSize = state.range(0);
    for (auto _ : state) {
        Batch batch(batchSize);
        for (int64_t i = 0; i < batchSize; ++i) dispatcher->post(*new CountEvent(batch));
        batch.wait();
    }
    state.SetItemsProcessed(state.iterations() * batchSize);
}
// The events run on another thread, so the CPU time of the posting thread, which sleeps in wait(),
// would not measure them.
BENCHMARK(BM_StandardDispatcherPostAndRun)->Arg(1)->Arg(100)->Arg(10000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
