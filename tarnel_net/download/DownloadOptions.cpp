/*
 * Collects download settings through chained setters and turns them into one options object, and
 * computes the wait between retries. Setters only store values; defaults and the lower bound on
 * concurrency are applied in `build`, which moves the stored values out, so a builder is meant to
 * be built once.
 */
#include "tarnel_net/download/DownloadOptions.hpp"

#include <algorithm>

#include "tarnel_net/download/LandingJournal.hpp"

namespace tarnel::net {

// With a first delay of 50 ms, attempts 1 to 4 wait 50, 200, 800 and 3200 ms; the fifth reaches
// 12800 and is cut to 8000. The loop stops once the limit is reached, so a large attempt number
// cannot overflow the product. Attempt 0 gives the same wait as 1.
std::chrono::milliseconds retry_delay(std::chrono::milliseconds first, unsigned attempt) {
    constexpr std::chrono::milliseconds kMax = std::chrono::seconds(8);
    std::chrono::milliseconds d = first;
    for (unsigned i = 1; i < attempt && d < kMax; ++i) d *= 4;
    return std::min(d, kMax);
}

// Defines each setter twice, so chains work on a named builder and on a temporary. Inside the `&&`
// form `*this` is an lvalue, so the inner call picks the `&` form instead of recursing.
#define TARNEL_BUILDER_SETTER(name, type, member, value)                                          \
    DownloadOptionsBuilder& DownloadOptionsBuilder::name(type arg) & {                              \
        member = value;                                                                             \
        return *this;                                                                               \
    }                                                                                               \
    DownloadOptionsBuilder&& DownloadOptionsBuilder::name(type arg) && { return std::move(name(std::move(arg))); }

// The last argument is the stored expression: plain values are copied, while tokens, senders and
// pointers are moved.
TARNEL_BUILDER_SETTER(concurrency, std::size_t, concurrency_, arg)
TARNEL_BUILDER_SETTER(max_retries, unsigned, max_retries_, arg)
TARNEL_BUILDER_SETTER(cancellation_token, rt::CancellationToken, cancel_, std::move(arg))
TARNEL_BUILDER_SETTER(progress_sender, ProgressSender, progress_, std::move(arg))
TARNEL_BUILDER_SETTER(only_validate, bool, only_validate_, arg)
TARNEL_BUILDER_SETTER(deep_check, bool, deep_check_, arg)
TARNEL_BUILDER_SETTER(retry_backoff, std::chrono::milliseconds, retry_backoff_, arg)
TARNEL_BUILDER_SETTER(max_unsized_bytes, std::uint64_t, max_unsized_bytes_, arg)
TARNEL_BUILDER_SETTER(landing_journal, std::shared_ptr<LandingJournal>, journal_, std::move(arg))

#undef TARNEL_BUILDER_SETTER

DownloadOptionsBuilder& DownloadOptionsBuilder::extra_digests(std::vector<digest::Algorithm> kinds,
                                                              ExtraDigestSink sink) & {
    // A second call replaces the earlier list and sink; it does not add to them.
    extra_digests_ = std::move(kinds);
    on_extra_digests_ = std::move(sink);
    return *this;
}
DownloadOptionsBuilder&& DownloadOptionsBuilder::extra_digests(std::vector<digest::Algorithm> kinds,
                                                               ExtraDigestSink sink) && {
    return std::move(extra_digests(std::move(kinds), std::move(sink)));
}

DownloadOptions DownloadOptionsBuilder::build() && {
    DownloadOptions options;
    // An unset value becomes 4 and an explicit 0 becomes 1, since a batch needs at least one
    // transfer.
    options.concurrency = std::max<std::size_t>(1, concurrency_.value_or(4));
    options.max_retries = max_retries_.value_or(3);
    if (cancel_) options.cancel = std::move(*cancel_);
    options.progress = std::move(progress_);
    options.only_validate = only_validate_;
    options.deep_check = deep_check_;
    // When unset, this and the size bound keep the initial values declared in `DownloadOptions`,
    // so those defaults are changed there, not here.
    if (retry_backoff_) options.retry_backoff = *retry_backoff_;
    if (max_unsized_bytes_) options.max_unsized_bytes = *max_unsized_bytes_;
    options.extra_digests = std::move(extra_digests_);
    options.on_extra_digests = std::move(on_extra_digests_);
    options.journal = std::move(journal_);
    return options;
}

}  // namespace tarnel::net
