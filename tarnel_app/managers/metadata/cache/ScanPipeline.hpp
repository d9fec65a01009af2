#pragma once
// The shape of the local scans: `workers` tasks take the next file index in
// turn and prepare it (read, hash, parse, scale its icon); one writer stores
// what they yield, a batch at a time, while they go on with the next files.
// A batch is whatever has arrived when the writer is free, at most `batch`
// items; the channel between them holds two batches, so the workers wait for
// the writer only when it falls that far behind.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

#include "tarnel_scheduler/Combinators.hpp"
#include "tarnel_scheduler/CpuPool.hpp"
#include "tarnel_scheduler/Mpsc.hpp"

namespace tarnel::metadata {

namespace scan_pipeline_detail {

template <class T, class Prepare>
rt::Task<void> prepare_worker(std::size_t count, std::atomic<std::size_t>& next, Prepare& prepare,
                              typename rt::Mpsc<T>::Sender sender) {
    // A local, so it is dropped when the worker ends: a parameter lives on with
    // the coroutine frame, which may outlast the worker, and the writer ends
    // only once every sender is gone.
    const typename rt::Mpsc<T>::Sender out = std::move(sender);
    for (;;) {
        const std::size_t i = next.fetch_add(1);
        if (i >= count) co_return;
        auto preparing = prepare(i);
        std::optional<T> prepared = co_await std::move(preparing);
        if (!prepared) continue;
        auto sending = out.send(std::move(*prepared));
        const Result<void> sent = co_await std::move(sending);
        if (!sent.ok()) co_return;
    }
}

template <class T, class Store>
rt::Task<void> store_writer(std::size_t batch, Store& store, typename rt::Mpsc<T>::Receiver receiver) {
    typename rt::Mpsc<T>::Receiver in = std::move(receiver);  // closed when the writer ends, as above
    for (;;) {
        std::optional<T> first = co_await in.recv();
        if (!first) co_return;
        std::vector<T> items;
        items.push_back(std::move(*first));
        while (items.size() < batch) {
            std::optional<T> more = in.try_recv();
            if (!more) break;
            items.push_back(std::move(*more));
        }
        auto storing = store(std::move(items));
        co_await std::move(storing);
    }
}

}  // namespace scan_pipeline_detail

// Two files in flight per CPU pool thread. The work of a file is one CPU job
// that reads it, so a job waiting in the pool's queue holds no bytes yet; it
// keeps the thread busy while the last job's result goes back to its worker
// and that worker starts the next file, which on few cores left it idle.
inline std::size_t scan_workers() { return 2 * std::max<std::size_t>(rt::CpuPool::global().size(), 1); }

// `prepare(i)` -> rt::Task<std::optional<T>> (nullopt: nothing to store);
// `store(std::vector<T>)` -> rt::Task<void>. Both may refer to the caller's
// locals: this completes only after the last store.
template <class T, class Prepare, class Store>
rt::Task<void> prepare_and_store(std::size_t count, std::size_t workers, std::size_t batch, Prepare prepare,
                                 Store store) {
    if (count == 0) co_return;
    workers = std::max<std::size_t>(1, std::min(workers, count));
    batch = std::max<std::size_t>(1, batch);
    std::atomic<std::size_t> next{0};
    auto [sender, receiver] = rt::Mpsc<T>::channel(2 * batch);
    std::vector<rt::Task<void>> tasks;
    tasks.push_back(scan_pipeline_detail::store_writer<T>(batch, store, std::move(receiver)));
    for (std::size_t w = 0; w + 1 < workers; ++w)
        tasks.push_back(scan_pipeline_detail::prepare_worker<T>(count, next, prepare, sender));
    // The last worker takes the original sender, so the writer sees the end once every worker is done.
    tasks.push_back(scan_pipeline_detail::prepare_worker<T>(count, next, prepare, std::move(sender)));
    // Counted first: the vector may be moved into the call before its other argument is read.
    const std::size_t running = tasks.size();
    auto all = rt::run_at_most(running, std::move(tasks));
    co_await std::move(all);
}

}  // namespace tarnel::metadata
