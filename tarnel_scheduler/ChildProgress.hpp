#pragma once
// Progress of a child step, shown on the parent's sink. The parent makes a
// ChildProgress with what it does with each value (`show`), hands `sink()` to
// the child step and, once the child has returned, awaits `finish()`:
//
//   rt::ChildProgress<net::Progress> progress(net::Progress{}, [&](const net::Progress& p) { ... });
//   auto done = co_await downloader.download_multiple(files, options.progress_sender(progress.sink()));
//   CO_TRY_VOID(co_await progress.finish());
//
// Only the latest value is shown: values sent while `show` runs or during the
// pause after it are folded into the next one. The pause ends as soon as the
// child lets go of its sink, so the last value is shown without waiting it out.
// `show` may return void, Result<void>, Task<void> or Task<Result<void>>; the
// first error it returns ends the forwarding and is what `finish` yields.
// `finish` completes once the child has dropped its sink and the last value
// was shown. Destroying a ChildProgress that was not finished (its owner
// failed or was cancelled) ends the forwarding: no `show` starts afterwards,
// and a `show` returning void or Result<void> that runs on another thread has
// returned before the destructor does. Such a `show` may refer to what
// outlives the ChildProgress (the owner's parameters and earlier locals); it
// must not block on what the owner's thread holds while destroying it. An
// asynchronous `show` already under way is only cancelled at its next
// suspension: it must own what it uses.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::rt {

template <class T>
class ChildProgress {
public:
    using Sink = typename Watch<T>::Sender;
    using Source = typename Watch<T>::Receiver;

    template <class Show>
    ChildProgress(T initial, Show show, std::chrono::steady_clock::duration pause = {},
                  std::string name = "child progress")
        : ChildProgress(Watch<T>::channel(std::move(initial)), std::move(show), pause, std::move(name)) {}

    // The child's sink; to be taken once.
    Sink sink() {
        Sink out = std::move(*sink_);
        sink_.reset();
        return out;
    }

    Task<Result<void>> finish() {
        sink_.reset();  // a sink never taken ends the forwarding too
        co_return co_await forwarder_.join();
    }

private:
    // Whether a `show` may start; closed by the owner's destructor.
    struct Gate {
        std::mutex mutex;
        bool open = true;
    };
    // Closes the gate, waiting for a synchronous `show` under way.
    struct Closer {
        explicit Closer(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
        Closer(Closer&&) noexcept = default;
        Closer& operator=(Closer&&) = delete;
        ~Closer() {
            if (!gate) return;
            std::lock_guard lock(gate->mutex);
            gate->open = false;
        }
        std::shared_ptr<Gate> gate;
    };

    template <class Show>
    ChildProgress(std::pair<Sink, Source> channel, Show show, std::chrono::steady_clock::duration pause,
                  std::string name, std::shared_ptr<Gate> gate = std::make_shared<Gate>())
        : sink_(std::move(channel.first)),
          forwarder_(forward(std::move(channel.second), std::move(show), pause, gate), std::move(name)),
          closer_(std::move(gate)) {}

    template <class Show>
    static constexpr bool kSynchronous = std::is_same_v<std::invoke_result_t<Show&, const T&>, void> ||
                                         std::is_same_v<std::invoke_result_t<Show&, const T&>, Result<void>>;

    template <class Show>
    static Result<void> call(Show& show, const T& value) {
        if constexpr (std::is_same_v<std::invoke_result_t<Show&, const T&>, void>) {
            show(value);
            return ok();
        } else {
            return show(value);
        }
    }

    template <class Show>
    static Task<Result<void>> call_async(Show& show, const T& value) {
        using R = std::invoke_result_t<Show&, const T&>;
        if constexpr (std::is_same_v<R, Task<void>>) {
            co_await show(value);
            co_return ok();
        } else {
            static_assert(std::is_same_v<R, Task<Result<void>>>, "show returns void, Result<void> or a Task of one");
            co_return co_await show(value);
        }
    }

    // Completes once the sender is gone.
    static Task<void> until_closed(Source rx) {
        for (;;) {
            auto changed = co_await rx.changed();
            if (!changed.ok()) co_return;
        }
    }

    template <class Show>
    static Task<Result<void>> forward(Source rx, Show show, std::chrono::steady_clock::duration pause,
                                      std::shared_ptr<Gate> gate) {
        for (;;) {
            auto changed = co_await rx.changed();
            if (!changed.ok()) co_return ok();
            const T value = rx.borrow_and_update();
            Result<void> shown = ok();
            if constexpr (kSynchronous<Show>) {
                std::lock_guard lock(gate->mutex);
                if (!gate->open) co_return ok();
                shown = call(show, value);
            } else {
                {
                    std::lock_guard lock(gate->mutex);
                    if (!gate->open) co_return ok();
                }
                auto showing = call_async(show, value);
                shown = co_await std::move(showing);
            }
            if (!shown.ok()) co_return shown;
            if (pause > std::chrono::steady_clock::duration::zero())
                co_await race(sleep(pause), until_closed(rx));
        }
    }

    std::optional<Sink> sink_;
    JoinHandle<Result<void>> forwarder_;
    Closer closer_;  // destroyed first
};

}  // namespace tarnel::rt
