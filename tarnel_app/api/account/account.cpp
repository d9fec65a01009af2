/*
 * Registers the account procedures on an rpc router and ties them to the functions of the account
 * domain. A handler typically fetches the account manager from the app handle, moves its arguments
 * on and returns the outcome unchanged. The sign-in callback address has a type of its own, with
 * an adapter and a describer, so that it travels as a plain string but prints shortened. Order
 * matters in mount, because the rule for repeated argument keys is switched between groups of
 * procedures.
 */
#include "tarnel_app/api/account/account.hpp"

#include "tarnel_app/api/account/describe.hpp"
#include "tarnel_app/api/account/types.hpp"
#include "tarnel_app/api/account/vxl.hpp"
#include "tarnel_app/domain/account/ArgumentRecords.hpp"
#include "tarnel_app/managers/account/AccountManager.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"

namespace tarnel::api::account {

// The sign-in callback address forwarded by the UI. Its query carries the
// authorization code, so the debug form leaves it out.
struct ProtocolCallbackUrl {
    std::string url;
};

}  // namespace tarnel::api::account

namespace tarnel::serde {
// On the wire the value is a bare string, not an object with a url field; decode and encode must
// stay a pair.
template <>
struct Adapter<api::account::ProtocolCallbackUrl> {
    static bool decode(Decoder& d, api::account::ProtocolCallbackUrl& out) { return serde::decode(d, out.url); }
    static void encode(Encoder& e, const api::account::ProtocolCallbackUrl& v) { serde::encode(e, v.url); }
    static void debug(std::string& out, const api::account::ProtocolCallbackUrl& v) {
        // Cuts at the first ? or #, whichever comes earlier: "x:/done?code=1" has the ? at index 7
        // and prints as "x:/done". With neither present, find_first_of gives npos and substr keeps
        // the whole text.
        serde::debug(out, v.url.substr(0, v.url.find_first_of("?#")));
    }
};
}  // namespace tarnel::serde

namespace tarnel::rpc {
template <>
struct Describer<api::account::ProtocolCallbackUrl> {
    // Must agree with the adapter above, which reads and writes a string.
    static TypeDesc describe(TypeRegistry&) { return TypeDesc::primitive("string"); }
};
}  // namespace tarnel::rpc

namespace tarnel::api::account {
namespace {

namespace acc = ::tarnel::account;

}  // namespace

// Names are relative to the prefix the root router adds, so "enroll.begin" is reached as
// "account.enroll.begin".
rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::account");
    r.query("getActiveUuid", [](AppHandle app) { return acc::get_active_uuid(app->account_manager(app)); });
    // The uuid is optional, so a call can also ask for no active account.
    r.mutation("setActiveUuid", [](AppHandle app, std::optional<std::string> uuid) {
        return acc::set_active_uuid(app->account_manager(app), std::move(uuid));
    });
    r.query("getAccounts", [](AppHandle app) { return acc::list_accounts(app->account_manager(app)); });
    r.mutation("deleteAccount", [](AppHandle app, std::string uuid) {
        return acc::delete_account(app->account_manager(app), std::move(uuid));
    });

    // The enroll handlers share nothing but the manager: no sign-in id is passed between begin,
    // getStatus and finalize, and no progress is kept here.
    r.mutation("enroll.begin", [](AppHandle app) { return acc::begin_enrollment(app->account_manager(app)); });
    r.mutation("enroll.beginBrowser", [](AppHandle app, bool open_browser) {
        return acc::begin_enrollment_browser(app->account_manager(app), open_browser);
    });
    r.mutation("enroll.protocolCallback", [](AppHandle app, ProtocolCallbackUrl callback) {
        return acc::handle_protocol_callback(app->account_manager(app), std::move(callback.url));
    });
    r.mutation("enroll.cancel", [](AppHandle app) { return acc::cancel_enrollment(app->account_manager(app)); });
    r.query("enroll.getStatus", [](AppHandle app) { return acc::get_enrollment_view(app->account_manager(app)); });
    r.mutation("enroll.finalize",
               [](AppHandle app) { return acc::finalize_enrollment(app->account_manager(app)); });
    r.mutation("enroll.resume", [](AppHandle app) { return acc::resume_enrollment(app->account_manager(app)); });

    r.mutation("refreshAccount", [](AppHandle app, std::string uuid) {
        return acc::start_account_refresh(app->account_manager(app), std::move(uuid));
    });
    // Answers nothing: the key is the signal that an account's head changed.
    r.query("getHead", [](AppHandle, std::string) -> rt::Task<void> { co_return; });
    // The product-account procedures refuse an argument that repeats a key; the
    // game-account ones keep the key's last value.
    r.repeated_keys(rpc::RepeatedKeys::Refused);
    // Registered while Refused is in force; moving this call below the next switch would change
    // how these procedures treat a repeated key.
    mount_vxl_procedures(r);

    // Covers the two game-profile procedures that follow. If username comes twice, the later value
    // is used.
    r.repeated_keys(rpc::RepeatedKeys::LastWins);
    r.mutation("checkUsernameAvailable", [](AppHandle app, FECheckUsernameAvailability args) {
        return acc::check_username_available(app->account_manager(app), std::move(args.access_token),
                                             std::move(args.username));
    });
    r.mutation("createProfile", [](AppHandle app, FECreateProfile args) {
        return acc::create_profile(app->account_manager(app), std::move(args.access_token), std::move(args.username));
    });
    // Switched back before the history procedures, which belong to the product account and would
    // otherwise accept repeated keys.
    r.repeated_keys(rpc::RepeatedKeys::Refused);
    mount_vxl_history_procedures(r);
    return r;
}

}  // namespace tarnel::api::account
