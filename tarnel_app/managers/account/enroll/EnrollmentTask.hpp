#pragma once
// One sign-in run as an abortable background task: device code, browser, or the
// refresh of a stored account. Every status change is published, then the
// invalidation target is awaited.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tarnel_app/managers/account/clients/VxlAccountTask.hpp"
#include "tarnel_app/managers/account/enroll/EnrollmentStatus.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Notify.hpp"
#include "tarnel_scheduler/Oneshot.hpp"

namespace tarnel::account {

// Informed after every status change.
class InvalidateCtx {
public:
    virtual ~InvalidateCtx() = default;
    virtual rt::Task<void> invalidate() = 0;
};

// The shared status holder: written only by the task.
struct StatusHolder {
    explicit StatusHolder(EnrollmentStatus s) : status(std::move(s)) {}
    rt::Task<EnrollmentStatus> read();

    rt::RwLocked<EnrollmentStatus> status;
};

// What tells the waits of a refresh that it has settled: its end, and each
// attempt of its sign-in client that did not reach the services.
using RefreshSettled = std::shared_ptr<rt::Notify>;

// The waits for a refresh task.
class RefreshJoin {
public:
    RefreshJoin(rt::Oneshot<bool>::Receiver r, RefreshSettled settled)
        : done_(std::move(r)), settled_(std::move(settled)) {}
    // Completes when the task has ended (also when it was aborted).
    rt::Task<void> wait();
    // Completes once the task has ended, or once one of its requests could not
    // reach the sign-in services (refused, unreachable, stalled past its
    // bound): the refresh then counts as done for a caller that must not wait
    // on the network, and its retries go on in the background. Awaited once.
    rt::Task<void> settled();

private:
    rt::Oneshot<bool>::Receiver done_;
    RefreshSettled settled_;
};

// What a refresh's account-service exchange gave.
struct VxlExchangeOutcome {
    enum class Kind { Token, Rejected, Transient };
    Kind kind = Kind::Transient;
    std::optional<clients::Token> token;
};

// Everything a sign-in body needs for its exchanges.
struct SignInContext {
    net::HttpClient client;
    clients::SignInEndpoints endpoints;
    // The browser sign-in's loopback ports and how long it waits for the code.
    std::vector<std::uint16_t> callback_ports = {52847, 53829, 54911, 51743, 50127};
    std::chrono::steady_clock::duration browser_wait_limit = std::chrono::seconds(300);
    // The device code's polling: without retries, which it does itself.
    net::HttpClient poll_client;
};

struct EnrollmentStarter;

class EnrollmentTask {
public:
    EnrollmentTask(EnrollmentTask&&) noexcept = default;
    EnrollmentTask& operator=(EnrollmentTask&&) noexcept = default;
    // Aborts the task.
    ~EnrollmentTask();

    const std::shared_ptr<StatusHolder>& status() const { return status_; }
    rt::Task<EnrollmentStatus> read_status() const { return status_->read(); }

    static EnrollmentTask begin(SignInContext sign_in, std::shared_ptr<InvalidateCtx> ctx);
    static EnrollmentTask begin_browser(SignInContext sign_in, std::shared_ptr<InvalidateCtx> ctx, bool open_browser);
    // `settled`: told by the sign-in client of `sign_in` (see RefreshJoin).
    static std::pair<EnrollmentTask, RefreshJoin> refresh(SignInContext sign_in, clients::Token refresh_token,
                                                          std::shared_ptr<InvalidateCtx> ctx,
                                                          clients::VXLAccountTask account_service,
                                                          RefreshSettled settled = std::make_shared<rt::Notify>());

private:
    friend struct EnrollmentStarter;
    EnrollmentTask(std::shared_ptr<StatusHolder> status, rt::CancellationToken abort)
        : status_(std::move(status)), abort_(std::make_unique<rt::CancellationToken>(std::move(abort))) {}

    std::shared_ptr<StatusHolder> status_;
    std::unique_ptr<rt::CancellationToken> abort_;
};

namespace detail {

// How a body ended: success, a user-actionable error, or an error chain.
using BodyResult = Result<std::optional<EnrollmentError>>;

// Publishes one status and awaits the invalidation target.
class Publisher {
public:
    Publisher(std::shared_ptr<StatusHolder> holder, std::shared_ptr<InvalidateCtx> ctx)
        : holder_(std::move(holder)), ctx_(std::move(ctx)) {}
    rt::Task<void> publish(EnrollmentStatus s) const;

private:
    std::shared_ptr<StatusHolder> holder_;
    std::shared_ptr<InvalidateCtx> ctx_;
};

// Xbox Live, Minecraft login and profile from Microsoft tokens.
rt::Task<BodyResult> common_steps(const SignInContext& sign_in, const Publisher& pub, clients::MsAuth ms);
// The browser sign-in body (the loopback callback flow).
rt::Task<BodyResult> browser_body(SignInContext sign_in, Publisher pub, bool open_browser);

}  // namespace detail
}  // namespace tarnel::account
