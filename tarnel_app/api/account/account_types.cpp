/*
 * Translates the account domain's values into the wire types of the account procedures. Accounts
 * become list entries, known sign-in failures become an explained error with a title and a support
 * link, and the sign-in's current stage becomes a tagged status. The status conversion builds on
 * the other two: a completed sign-in carries an account entry and a known failure carries the
 * explained error. An unknown failure is returned as an error instead of a status.
 */
#include "tarnel_app/api/account/account_types.hpp"

#include "tarnel_core/serde/Convert.hpp"

namespace tarnel::api::account {
namespace {

namespace acc = ::tarnel::account;

// Help and sign-up sites named by the support links.
constexpr const char* kVendorHelpSite = "help.minecraft.net";
constexpr const char* kGameSite = "www.minecraft.net";
constexpr const char* kXboxSite = "www.xbox.com";
constexpr const char* kXboxSupportSite = "support.xbox.com";
constexpr const char* kMsAccountSite = "account.microsoft.com";

// Nothing is put between the two parts, so the path must bring its own leading slash.
std::string https(const char* host, const char* path) { return std::string("https://") + host + path; }

// Builds a status from its kind, fixed at compile time, and the payload of that kind. Stages
// without data are made with no argument, as in make<K::McLogin>().
template <EnrollmentStatusKind K, class... A>
EnrollmentStatus make(A&&... payload) {
    return EnrollmentStatus{serde::kind<K>, std::forward<A>(payload)...};
}

// Gathers the call operators of several lambdas into one object, so std::visit can choose by the
// stage's type. There is no catch-all: a stage type that none of the lambdas accepts stops the
// build.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

}  // namespace

AccountEntry AccountEntry::from(const acc::AccountWithStatus& account) {
    const auto& a = account.account;
    // Starts as an offline account; the next step replaces the type when Microsoft data is
    // present.
    AccountEntry out{a.username, a.uuid, a.last_used, AccountType{serde::kind<AccountTypeKind::Offline>},
                     serde::convert<AccountStatus>(account.status.kind)};
    // The presence of the Microsoft part decides, not the e-mail: an account with an unknown
    // e-mail is still of the Microsoft type.
    if (a.microsoft) out.type = AccountType{serde::kind<AccountTypeKind::Microsoft>, MicrosoftAccount{a.email}};
    return out;
}

// Description and recovery steps come from the failure itself for all kinds; type, title and link
// are chosen here. Three kinds are finished in the first switch, and an Xbox failure goes on to a
// second switch over its own kind.
EnrollmentError EnrollmentError::from(const acc::EnrollmentError& failure) {
    using Kind = acc::EnrollmentError::Kind;
    using Xbox = acc::api::XboxErrorKind;
    EnrollmentError out;
    out.description = failure.description();
    out.recovery_steps = failure.recovery_steps();
    switch (failure.kind()) {
        case Kind::DeviceCodeExpired:
            out.error_type = EnrollmentErrorType::DeviceCodeExpired;
            out.title = "Authentication Code Expired";
            out.support_link = https(kVendorHelpSite, "/hc/en-us/articles/4409159214605-Microsoft-Authentication-Issues");
            return out;
        case Kind::EntitlementMissing:
            out.error_type = EnrollmentErrorType::NoGameOwnership;
            out.title = "Minecraft Not Owned";
            out.support_link = https(kGameSite, "/get-minecraft");
            return out;
        case Kind::GameProfileMissing:
            out.error_type = EnrollmentErrorType::NoGameProfile;
            out.title = "Profile Creation Required";
            out.support_link =
                https(kVendorHelpSite, "/hc/en-us/articles/4409152531341-Minecraft-Profile-Troubleshooting");
            return out;
        // The only case that leaves the switch without returning, so the code below can rely on
        // having an Xbox failure.
        case Kind::XboxError: break;
    }
    out.error_type = EnrollmentErrorType::XboxAccount;
    // Set on this path alone. For the other kinds it stays empty and the field is left out of the
    // wire form.
    out.xbox_error = failure.xbox_error();
    // There is no default case, so a newly added kind needs its own entry here or it goes out with
    // an empty title and link.
    switch (failure.xbox_error().kind()) {
        case Xbox::NoAccount:
            out.title = "No Xbox Account Found";
            out.support_link = https(kXboxSite, "/signup");
            break;
        case Xbox::XboxServicesBanned:
            out.title = "Xbox Live Not Available";
            out.support_link = https(kXboxSupportSite, "/help/account-profile/manage-account/xbox-live-available-countries");
            break;
        case Xbox::AdultVerificationRequired:
            out.title = "Adult Verification Required";
            out.support_link = https(kXboxSupportSite, "/help/account-profile/manage-account/verify-age-adult-account");
            break;
        case Xbox::ChildAccount:
            out.title = "Child Account Detected";
            out.support_link = https(kMsAccountSite, "/family/about");
            break;
        case Xbox::Unknown:
            out.title = "Xbox Authentication Error";
            out.support_link = https(kXboxSupportSite, "/help/errors/error-code-search");
            break;
    }
    return out;
}

Result<EnrollmentStatus> EnrollmentStatus::from(const acc::EnrollmentStatus& status) {
    using K = EnrollmentStatusKind;
    namespace s = acc::status;
    // Each lambda spells out its return type because std::visit needs the same one from all of
    // them, and the last one may return an Error where the others return a status.
    return std::visit(
        Overload{
            [](const s::RefreshingMsAuth&) -> Result<EnrollmentStatus> { return make<K::RefreshingMSAuth>(); },
            [](const s::RequestingCode&) -> Result<EnrollmentStatus> { return make<K::RequestingCode>(); },
            [](const s::PollingCode& p) -> Result<EnrollmentStatus> {
                return make<K::PollingCode>(DeviceCode{p.user_code, p.verification_uri, p.expires_at});
            },
            [](const s::WaitingForBrowser& w) -> Result<EnrollmentStatus> {
                // Without the s:: prefix this is the wire struct, not the domain stage of the same
                // name.
                return make<K::WaitingForBrowser>(WaitingForBrowser{w.auth_url, w.redirect_uri, w.expires_at});
            },
            [](const s::McLogin&) -> Result<EnrollmentStatus> { return make<K::McLogin>(); },
            [](const s::XboxAuth&) -> Result<EnrollmentStatus> { return make<K::XboxAuth>(); },
            [](const s::McEntitlements&) -> Result<EnrollmentStatus> { return make<K::MCEntitlements>(); },
            [](const s::McProfile&) -> Result<EnrollmentStatus> { return make<K::McProfile>(); },
            [](const s::NeedsProfileCreation& n) -> Result<EnrollmentStatus> {
                // The token is passed on because the profile procedures, such as createProfile,
                // expect it among their arguments.
                return make<K::NeedsProfileCreation>(NeedsProfileCreation{n.access_token});
            },
            [](const s::Complete& c) -> Result<EnrollmentStatus> {
                // Brings the signed-in account into the form AccountEntry::from takes, so it is
                // shown by the same rules as an entry of the account list.
                auto account = acc::AccountWithStatus::from(acc::FullAccount::from_api(c.account));
                return make<K::Complete>(AccountEntry::from(account));
            },
            [](const s::Failed& f) -> Result<EnrollmentStatus> {
                // The error is either a known sign-in failure, sent as the Failed stage, or a
                // general Error. The latter makes the whole conversion fail, so the caller gets an
                // error and no status.
                if (const auto* known = std::get_if<acc::EnrollmentError>(&f.error))
                    return make<K::Failed>(EnrollmentError::from(*known));
                return std::get<Error>(f.error);
            },
        },
        status);
}

}  // namespace tarnel::api::account
