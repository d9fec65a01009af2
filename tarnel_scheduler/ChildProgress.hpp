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
// was shown. Destroying a ChildProgress that was not finished
// cancels the forwarding.

#include <chrono>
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
    template <class Show>
    ChildProgress(std::pair<Sink, Source> channel, Show show, std::chrono::steady_clock::duration pause,
                  std::string name)
        : sink_(std::move(channel.first)),
          forwarder_(forward(std::move(channel.second), std::move(show), pause), std::move(name)) {}

    template <class Show>
    static Task<Result<void>> call(Show& show, const T& value) {
        using R = std::invoke_result_t<Show&, const T&>;
        if constexpr (std::is_same_v<R, void>) {
            show(value);
            co_return ok();
        } else if constexpr (std::is_same_v<R, Result<void>>) {
            co_return show(value);
        } else if constexpr (std::is_same_v<R, Task<void>>) {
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
    static Task<Result<void>> forward(Source rx, Show show, std::chrono::steady_clock::duration pause) {
        for (;;) {
            auto changed = co_await rx.changed();
            if (!changed.ok()) co_return ok();
            auto shown = co_await call(show, rx.borrow_and_update());
            if (!shown.ok()) co_return shown;
            if (pause > std::chrono::steady_clock::duration::zero())
                co_await race(sleep(pause), until_closed(rx));
        }
    }

    std::optional<Sink> sink_;
    JoinHandle<Result<void>> forwarder_;
};

}  // namespace tarnel::rt
