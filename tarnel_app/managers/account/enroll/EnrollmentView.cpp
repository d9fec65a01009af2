#include "tarnel_app/managers/account/enroll/EnrollmentView.hpp"

#include "tarnel_app/managers/account/AccountManager.hpp"

namespace tarnel::account {
namespace {

// Help and sign-up sites named by the support links.
constexpr const char* kSupportVendorHelp = "help.minecraft.net";
constexpr const char* kSupportGame = "www.minecraft.net";
constexpr const char* kSupportXbox = "www.xbox.com";
constexpr const char* kSupportXboxHelp = "support.xbox.com";
constexpr const char* kSupportMsAccount = "account.microsoft.com";

std::string https(const char* host, const char* path) { return std::string("https://") + host + path; }

template <EnrollmentViewKind K, class... A>
EnrollmentView make(A&&... payload) {
    return EnrollmentView{serde::kind<K>, std::forward<A>(payload)...};
}

template <class... F>
struct Overload : F... {
    using F::operator()...;
};

}  // namespace

EnrollmentFailure EnrollmentFailure::from(const EnrollmentError& failure) {
    using Kind = EnrollmentError::Kind;
    using Xbox = clients::XboxErrorKind;
    EnrollmentFailure out;
    out.description = failure.description();
    out.recovery_steps = failure.recovery_steps();
    switch (failure.kind()) {
        case Kind::DeviceCodeExpired:
            out.error_type = EnrollmentErrorType::DeviceCodeExpired;
            out.title = "Authentication Code Expired";
            out.support_link = https(kSupportVendorHelp, "/hc/en-us/articles/4409159214605-Microsoft-Authentication-Issues");
            return out;
        case Kind::EntitlementMissing:
            out.error_type = EnrollmentErrorType::NoGameOwnership;
            out.title = "Minecraft Not Owned";
            out.support_link = https(kSupportGame, "/get-minecraft");
            return out;
        case Kind::GameProfileMissing:
            out.error_type = EnrollmentErrorType::NoGameProfile;
            out.title = "Profile Creation Required";
            out.support_link =
                https(kSupportVendorHelp, "/hc/en-us/articles/4409152531341-Minecraft-Profile-Troubleshooting");
            return out;
        case Kind::XboxError: break;
    }
    out.error_type = EnrollmentErrorType::XboxAccount;
    out.xbox_error = failure.xbox_error();
    switch (failure.xbox_error().kind()) {
        case Xbox::NoAccount:
            out.title = "No Xbox Account Found";
            out.support_link = https(kSupportXbox, "/signup");
            break;
        case Xbox::XboxServicesBanned:
            out.title = "Xbox Live Not Available";
            out.support_link = https(kSupportXboxHelp, "/help/account-profile/manage-account/xbox-live-available-countries");
            break;
        case Xbox::AdultVerificationRequired:
            out.title = "Adult Verification Required";
            out.support_link = https(kSupportXboxHelp, "/help/account-profile/manage-account/verify-age-adult-account");
            break;
        case Xbox::ChildAccount:
            out.title = "Child Account Detected";
            out.support_link = https(kSupportMsAccount, "/family/about");
            break;
        case Xbox::Unknown:
            out.title = "Xbox Authentication Error";
            out.support_link = https(kSupportXboxHelp, "/help/errors/error-code-search");
            break;
    }
    return out;
}

Result<EnrollmentView> EnrollmentView::from(const EnrollmentStatus& status) {
    using K = EnrollmentViewKind;
    namespace s = ::tarnel::account::status;
    return std::visit(
        Overload{
            [](const s::RefreshingMsAuth&) -> Result<EnrollmentView> { return make<K::RefreshingMSAuth>(); },
            [](const s::RequestingCode&) -> Result<EnrollmentView> { return make<K::RequestingCode>(); },
            [](const s::PollingCode& p) -> Result<EnrollmentView> {
                return make<K::PollingCode>(DeviceCode{p.user_code, p.verification_uri, p.expires_at});
            },
            [](const s::WaitingForBrowser& w) -> Result<EnrollmentView> {
                return make<K::WaitingForBrowser>(BrowserSignIn{w.auth_url, w.redirect_uri, w.expires_at});
            },
            [](const s::McLogin&) -> Result<EnrollmentView> { return make<K::McLogin>(); },
            [](const s::XboxAuth&) -> Result<EnrollmentView> { return make<K::XboxAuth>(); },
            [](const s::McEntitlements&) -> Result<EnrollmentView> { return make<K::MCEntitlements>(); },
            [](const s::McProfile&) -> Result<EnrollmentView> { return make<K::McProfile>(); },
            [](const s::NeedsProfileCreation& n) -> Result<EnrollmentView> {
                return make<K::NeedsProfileCreation>(ProfileCreation{n.access_token});
            },
            [](const s::Complete& c) -> Result<EnrollmentView> {
                auto account = AccountWithStatus::from(FullAccount::from_api(c.account));
                return make<K::Complete>(AccountEntry::from(account));
            },
            [](const s::Failed& f) -> Result<EnrollmentView> {
                if (const auto* known = std::get_if<EnrollmentError>(&f.error))
                    return make<K::Failed>(EnrollmentFailure::from(*known));
                return std::get<Error>(f.error);
            },
        },
        status);
}

rt::Task<Result<std::optional<EnrollmentView>>> get_enrollment_view(ManagerRef<AccountManager> self) {
    auto status = co_await get_enrollment_status(std::move(self));
    if (!status) co_return std::optional<EnrollmentView>{};
    CO_TRY(auto view, EnrollmentView::from(*status));
    co_return std::optional<EnrollmentView>(std::move(view));
}

}  // namespace tarnel::account
