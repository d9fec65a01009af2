#include "tarnel_app/managers/account/enroll/EnrollmentTask.hpp"

#include "tarnel_app/managers/app/CoreModuleStatus.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/RunToEnd.hpp"

namespace tarnel::account {
namespace {

constexpr std::string_view kEnrollmentTaskLog = "tarnel_app::managers::account::enroll";

using detail::BodyResult;
using detail::Publisher;

rt::Task<void> finish_body(rt::Task<BodyResult> body, Publisher pub) {
    auto result = co_await std::move(body);
    if (!result.ok()) {
        {
        EnrollmentStatus next = status::Failed{std::move(result).error()};
        co_await pub.publish(std::move(next));
    }
    } else if (result.value()) {
        {
        EnrollmentStatus next = status::Failed{std::move(*result.value())};
        co_await pub.publish(std::move(next));
    }
    }
}

// The waits of a refresh, released when its run is over.
struct RunEnd {
    rt::Oneshot<bool>::Sender done;
    RefreshSettled settled;
};

// Runs `body` until it ends or `abort` is cancelled; publishes `failed` for a
// body that ended with an error. `end` is released when the run is over.
rt::Task<void> run_enrollment(rt::Task<BodyResult> body, Publisher pub, rt::CancellationToken abort,
                              std::optional<RunEnd> end) {
    auto guarded = finish_body(std::move(body), std::move(pub));
    auto aborted = abort.cancelled();
    (void)co_await rt::race(std::move(guarded), std::move(aborted));
    if (end) {
        (void)end->done.send(true);
        if (end->settled) end->settled->notify_one();
    }
}

}  // namespace

struct EnrollmentStarter {
    static EnrollmentTask start(EnrollmentStatus initial, std::shared_ptr<InvalidateCtx> ctx,
                                std::function<rt::Task<BodyResult>(Publisher)> make_body,
                                std::optional<RunEnd> done = std::nullopt) {
        auto holder = std::make_shared<StatusHolder>(std::move(initial));
        rt::CancellationToken abort;
        Publisher pub(holder, std::move(ctx));
        auto body = make_body(pub);
        rt::spawn(run_enrollment(std::move(body), std::move(pub), abort, std::move(done)), "enrollment");
        return EnrollmentTask(std::move(holder), std::move(abort));
    }
};

rt::Task<EnrollmentStatus> StatusHolder::read() {
    auto held = co_await status.read();
    co_return *held;
}

rt::Task<void> RefreshJoin::wait() { (void)co_await done_.recv(); }

rt::Task<void> RefreshJoin::settled() {
    auto notified = settled_->notified();
    co_await std::move(notified);
}

EnrollmentTask::~EnrollmentTask() {
    if (abort_) abort_->cancel();
}

namespace detail {

namespace {

rt::Task<void> write_and_announce(std::shared_ptr<StatusHolder> holder, std::shared_ptr<InvalidateCtx> ctx,
                                  EnrollmentStatus s) {
    {
        auto status = co_await holder->status.write();
        *status = std::move(s);
    }
    co_await ctx->invalidate();
}

}  // namespace

// A status once written is also announced: an abort between the two would
// leave the UI showing the status before it.
rt::Task<void> Publisher::publish(EnrollmentStatus s) const {
    auto publishing = rt::run_to_end(write_and_announce(holder_, ctx_, std::move(s)), rt::CancellationToken{});
    co_await std::move(publishing);
}

rt::Task<BodyResult> common_steps(const SignInContext& sign_in, const Publisher& pub, clients::MsAuth ms) {
    {
        EnrollmentStatus next = status::XboxAuth{};
        co_await pub.publish(std::move(next));
    }
    CO_TRY(auto xbox, co_await clients::XboxAuth::from_ms(ms.access_token, sign_in.client, sign_in.endpoints));
    if (auto* refusal = std::get_if<clients::XboxError>(&xbox)) co_return std::optional(EnrollmentError::xbox(*refusal));
    {
        EnrollmentStatus next = status::McLogin{};
        co_await pub.publish(std::move(next));
    }
    CO_TRY(auto mc, co_await clients::McAuth::auth_ms(std::get<clients::XboxAuth>(std::move(xbox)), sign_in.client,
                                                  sign_in.endpoints));
    {
        EnrollmentStatus next = status::McProfile{};
        co_await pub.publish(std::move(next));
    }
    CO_TRY(auto profile, co_await clients::get_profile(sign_in.client, sign_in.endpoints, mc.access_token));
    if (auto* missing = std::get_if<clients::GetProfileError>(&profile)) {
        if (missing->kind() == clients::GetProfileError::Kind::AuthTokenInvalid) co_return Error(*missing);
        auto token = mc.access_token;
        {
        EnrollmentStatus next = status::NeedsProfileCreation{std::move(token), std::move(ms), std::move(mc)};
        co_await pub.publish(std::move(next));
    }
        co_return std::optional<EnrollmentError>{};
    }
    clients::FullAccount account{std::move(ms), clients::McAccount{std::move(mc), std::get<clients::McProfile>(std::move(profile))},
                             std::nullopt};
    {
        EnrollmentStatus next = status::Complete{std::move(account)};
        co_await pub.publish(std::move(next));
    }
    co_return std::optional<EnrollmentError>{};
}

}  // namespace detail

namespace {

rt::Task<BodyResult> device_code_body(SignInContext sign_in, Publisher pub) {
    CO_TRY(auto code, co_await clients::DeviceCode::request_code(sign_in.client, sign_in.endpoints));
    {
        EnrollmentStatus next = status::PollingCode{code.user_code, code.verification_uri, code.expires_at};
        co_await pub.publish(std::move(next));
    }
    CO_TRY(auto ms, co_await code.poll_ms_auth(sign_in.poll_client, sign_in.endpoints));
    if (!ms) co_return std::optional(EnrollmentError::device_code_expired());
    co_return co_await detail::common_steps(sign_in, pub, std::move(*ms));
}

// The account-service exchange of a refresh, run beside the Xbox and Minecraft steps.
rt::Task<void> exchange_vxl_token(clients::VXLAccountTask service, clients::Token id_token,
                                  rt::Oneshot<VxlExchangeOutcome>::Sender out) {
    update_core_module_status(CoreModuleStatus::ExchangingVxlToken);
    auto answer = co_await service.exchange_token(std::move(id_token));
    VxlExchangeOutcome outcome;
    if (answer.ok()) {
        outcome = {VxlExchangeOutcome::Kind::Token, std::move(answer->access_token)};
    } else {
        TLOG_WARN(kEnrollmentTaskLog, "Failed to exchange VXL token: {}", answer.error().display());
        const auto* e = answer.error().find<clients::TokenExchangeError>();
        outcome.kind = e && e->is_rejection() ? VxlExchangeOutcome::Kind::Rejected : VxlExchangeOutcome::Kind::Transient;
    }
    (void)out.send(std::move(outcome));
}

rt::Task<BodyResult> refresh_body(SignInContext sign_in, Publisher pub, clients::Token refresh_token,
                                  clients::VXLAccountTask service) {
    {
        EnrollmentStatus next = status::RefreshingMsAuth{};
        co_await pub.publish(std::move(next));
    }
    TLOG_TRACE(kEnrollmentTaskLog, "Refreshing MsAuth with refresh token");
    CO_TRY(auto ms, co_await clients::MsAuth::refresh(sign_in.client, sign_in.endpoints, std::move(refresh_token)));
    update_core_module_status(CoreModuleStatus::RefreshMSAuth);
    TLOG_TRACE(kEnrollmentTaskLog, "Successfully refreshed MsAuth with refresh token");

    auto [exchange_tx, exchange_rx] = rt::Oneshot<VxlExchangeOutcome>::channel();
    rt::spawn(exchange_vxl_token(std::move(service), ms.id_token, std::move(exchange_tx)), "vxl_token_exchange");

    {
        EnrollmentStatus next = status::XboxAuth{};
        co_await pub.publish(std::move(next));
    }
    TLOG_TRACE(kEnrollmentTaskLog, "Authenticating with XBox");
    CO_TRY(auto xbox, co_await clients::XboxAuth::from_ms(ms.access_token, sign_in.client, sign_in.endpoints));
    if (auto* refusal = std::get_if<clients::XboxError>(&xbox)) co_return std::optional(EnrollmentError::xbox(*refusal));
    update_core_module_status(CoreModuleStatus::XboxAuth);
    TLOG_TRACE(kEnrollmentTaskLog, "Successfully authenticated with XBox");
    TLOG_TRACE(kEnrollmentTaskLog, "Authenticating with MC");

    {
        EnrollmentStatus next = status::McLogin{};
        co_await pub.publish(std::move(next));
    }
    CO_TRY(auto mc, co_await clients::McAuth::auth_ms(std::get<clients::XboxAuth>(std::move(xbox)), sign_in.client,
                                                  sign_in.endpoints));
    update_core_module_status(CoreModuleStatus::McLogin);
    TLOG_TRACE(kEnrollmentTaskLog, "Successfully authenticated with MC");

    {
        EnrollmentStatus next = status::McProfile{};
        co_await pub.publish(std::move(next));
    }
    CO_TRY(auto profile, co_await clients::get_profile(sign_in.client, sign_in.endpoints, mc.access_token));
    if (auto* missing = std::get_if<clients::GetProfileError>(&profile)) {
        if (missing->kind() == clients::GetProfileError::Kind::AuthTokenInvalid) co_return Error(*missing);
        auto token = mc.access_token;
        {
        EnrollmentStatus next = status::NeedsProfileCreation{std::move(token), std::move(ms), std::move(mc)};
        co_await pub.publish(std::move(next));
    }
        co_return std::optional<EnrollmentError>{};
    }
    update_core_module_status(CoreModuleStatus::McProfile);

    clients::FullAccount account{std::move(ms), clients::McAccount{std::move(mc), std::get<clients::McProfile>(std::move(profile))},
                             std::nullopt};
    auto exchanged = co_await exchange_rx.recv();
    if (exchanged.ok()) {
        account.vxl_token = std::move(exchanged->token);
        account.keep_stored_vxl_token = exchanged->kind == VxlExchangeOutcome::Kind::Transient;
    } else {
        account.keep_stored_vxl_token = true;  // the task ended without an answer
    }
    {
        EnrollmentStatus next = status::Complete{std::move(account)};
        co_await pub.publish(std::move(next));
    }
    co_return std::optional<EnrollmentError>{};
}

}  // namespace

EnrollmentTask EnrollmentTask::begin(SignInContext sign_in, std::shared_ptr<InvalidateCtx> ctx) {
    return EnrollmentStarter::start(status::RequestingCode{}, std::move(ctx), [s = std::move(sign_in)](Publisher pub) mutable {
        return device_code_body(std::move(s), std::move(pub));
    });
}

EnrollmentTask EnrollmentTask::begin_browser(SignInContext sign_in, std::shared_ptr<InvalidateCtx> ctx,
                                             bool open_browser) {
    return EnrollmentStarter::start(status::RequestingCode{}, std::move(ctx),
                 [s = std::move(sign_in), open_browser](Publisher pub) mutable {
                     return detail::browser_body(std::move(s), std::move(pub), open_browser);
                 });
}

std::pair<EnrollmentTask, RefreshJoin> EnrollmentTask::refresh(SignInContext sign_in, clients::Token refresh_token,
                                                               std::shared_ptr<InvalidateCtx> ctx,
                                                               clients::VXLAccountTask account_service,
                                                               RefreshSettled settled) {
    auto [tx, rx] = rt::Oneshot<bool>::channel();
    auto task = EnrollmentStarter::start(
        status::RequestingCode{}, std::move(ctx),
        [s = std::move(sign_in), t = std::move(refresh_token), a = std::move(account_service)](Publisher pub) mutable {
            return refresh_body(std::move(s), std::move(pub), std::move(t), std::move(a));
        },
        RunEnd{std::move(tx), settled});
    return {std::move(task), RefreshJoin(std::move(rx), std::move(settled))};
}

}  // namespace tarnel::account
