#include "tarnel_app/managers/account/clients/Records.hpp"

namespace tarnel::account::clients {
namespace {

constexpr const char* kXboxSite = "xbox.com";
constexpr const char* kMsAccountSite = "account.microsoft.com";

}  // namespace

XboxError XboxError::from_xerr(std::uint32_t xerr) {
    const std::uint32_t offset = xerr - 2148916233u;  // 0x8015DC09, wrapping
    switch (offset) {
        case 0: return XboxError{serde::kind<XboxErrorKind::NoAccount>};
        case 2: return XboxError{serde::kind<XboxErrorKind::XboxServicesBanned>};
        case 3:
        case 4: return XboxError{serde::kind<XboxErrorKind::AdultVerificationRequired>};
        case 5: return XboxError{serde::kind<XboxErrorKind::ChildAccount>};
        default: return XboxError{serde::kind<XboxErrorKind::Unknown>, xerr};
    }
}

bool XboxError::operator==(const XboxError& o) const {
    if (kind() != o.kind()) return false;
    return kind() != XboxErrorKind::Unknown || get<XboxErrorKind::Unknown>() == o.get<XboxErrorKind::Unknown>();
}

std::vector<std::string> XboxError::recovery_steps() const {
    const std::string xbox = kXboxSite;
    switch (kind()) {
        case XboxErrorKind::NoAccount:
            return {"Visit " + xbox + " and create a free Xbox account",
                    "Sign in with the same Microsoft account you used here",
                    "Complete the Xbox account setup process", "Return to Vexlar and try signing in again"};
        case XboxErrorKind::XboxServicesBanned:
            return {"Check if Xbox Live is available in your country",
                    "Try using a VPN to connect to a region where Xbox Live is available (use at your own discretion)",
                    "Contact Xbox Support for information about availability in your region"};
        case XboxErrorKind::AdultVerificationRequired:
            return {"Visit " + xbox + " and sign in to your account",
                    "Follow the adult verification process in your account settings",
                    "You may need to provide proof of age", "Return to Vexlar and try signing in again"};
        case XboxErrorKind::ChildAccount:
            return {"Ask your parent or guardian to add your account to their Microsoft Family",
                    "Visit " + std::string(kMsAccountSite) + "/family to set up family management",
                    "Your parent/guardian will need to approve Minecraft access",
                    "Return to Vexlar and try signing in again"};
        case XboxErrorKind::Unknown: break;
    }
    return {"Wait a few minutes and try again", "Check Xbox Live service status at " + xbox + "/status",
            "Try signing out of all Microsoft services and signing back in", "Restart Vexlar and try again"};
}

UsernameAvailability availability_from_status(std::string_view status) {
    if (status == "AVAILABLE") return UsernameAvailability::Available;
    if (status == "NOT_ALLOWED") return UsernameAvailability::Notallowed;
    return UsernameAvailability::Taken;
}

std::string GetProfileError::display() const {
    return kind_ == Kind::GameProfileMissing ? "missing game profile" : "authentication token invalid";
}

}  // namespace tarnel::account::clients
