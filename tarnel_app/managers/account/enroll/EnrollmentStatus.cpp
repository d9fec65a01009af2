/*
 * Gives enrollment errors and progress states their texts: explanations and recovery steps for the
 * user, short type names, and a debug line. An error's kind is looked at first, and the Xbox kind
 * hands over to the stored xbox_ value for detail. The debug line starts from the status name and
 * adds selected fields, leaving the access token out.
 */
#include "tarnel_app/managers/account/enroll/EnrollmentStatus.hpp"

#include <iterator>

#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::account {
namespace {

constexpr const char* kGameSite = "minecraft.net";

}  // namespace

std::string EnrollmentError::description() const {
    switch (kind_) {
        case Kind::DeviceCodeExpired:
            return "The authentication code has expired. Authentication codes are only valid for a limited time.";
        case Kind::EntitlementMissing:
            return "Your Microsoft account does not own Minecraft: Java Edition. You need to purchase the game to "
                   "continue.";
        case Kind::GameProfileMissing:
            return "Your account needs a Minecraft profile to continue. This is a one-time setup.";
        // Leaves the switch so that the Xbox reason below picks the text; the other kinds have
        // returned by then and do not consult xbox_.
        case Kind::XboxError: break;
    }
    switch (xbox_.kind()) {
        case clients::XboxErrorKind::NoAccount:
            return "Your Microsoft account is not linked to an Xbox account. An Xbox account is required to play "
                   "Minecraft.";
        case clients::XboxErrorKind::XboxServicesBanned:
            return "Xbox Live services are not available in your region. Unfortunately, this prevents "
                   "authentication with Minecraft.";
        case clients::XboxErrorKind::AdultVerificationRequired:
            return "Your Xbox account requires adult verification before it can be used with Minecraft. This is a "
                   "security requirement from Microsoft.";
        case clients::XboxErrorKind::ChildAccount:
            return "Your Xbox account is registered as a child account and must be part of a Microsoft Family "
                   "before it can access Minecraft. This is a safety feature from Microsoft.";
        // An unknown reason shares the general text after the switch, so a new Xbox kind without a
        // case of its own would get that text too.
        case clients::XboxErrorKind::Unknown: break;
    }
    return "An unexpected error occurred during Xbox authentication. This might be a temporary issue with Xbox Live "
           "services.";
}

std::vector<std::string> EnrollmentError::recovery_steps() const {
    switch (kind_) {
        case Kind::DeviceCodeExpired:
            return {"Click the button to start the authentication process again",
                    "Complete the authentication more quickly this time",
                    "If you continue to have issues, try the browser authentication method"};
        case Kind::EntitlementMissing:
            // The std::string is needed because two character pointers cannot be joined with +.
            return {std::string("Visit ") + kGameSite + " to purchase Minecraft: Java Edition",
                    "Check if you're signed in with the correct Microsoft account",
                    "If you recently purchased the game, wait a few minutes and try again",
                    "Contact Minecraft Support if you believe this is an error"};
        case Kind::GameProfileMissing:
            return {"Choose a username for your Minecraft profile",
                    "Make sure the username follows Minecraft's guidelines",
                    "The profile creation happens automatically - no additional steps needed"};
        // Xbox steps depend on the precise refusal, so the stored Xbox error supplies them.
        case Kind::XboxError: break;
    }
    return xbox_.recovery_steps();
}

std::string EnrollmentError::error_type() const {
    switch (kind_) {
        case Kind::DeviceCodeExpired: return "deviceCodeExpired";
        // Xbox refusals share this one name whatever the reason; description and recovery_steps
        // tell them apart.
        case Kind::XboxError: return "xboxAccount";
        case Kind::EntitlementMissing: return "noGameOwnership";
        case Kind::GameProfileMissing: return "noGameProfile";
    }
    return {};
}

std::string status_name(const EnrollmentStatus& s) {
    // Entries are looked up by variant index, so they must follow the order of the alternatives in
    // EnrollmentStatus. The assertion below checks just the count: adding an alternative without a
    // name stops the build, but reordering them compiles and gives wrong names.
    static constexpr const char* kNames[] = {"refreshingMSAuth", "requestingCode",       "pollingCode",
                                             "waitingForBrowser", "mcLogin",              "xboxAuth",
                                             "mCEntitlements",   "mcProfile",            "needsProfileCreation",
                                             "complete",         "failed"};
    static_assert(std::size(kNames) == std::variant_size_v<EnrollmentStatus>);
    return kNames[s.index()];
}

// States without a branch here print their bare name. A failure for a missing entitlement prints
// "failed { noGameOwnership }".
std::string status_debug(const EnrollmentStatus& s) {
    std::string out = status_name(s);
    if (auto* p = std::get_if<status::PollingCode>(&s)) {
        out += " { user_code: \"" + p->user_code + "\", verification_uri: \"" + p->verification_uri +
               "\", expires_at: " + serde::format_time(p->expires_at) + " }";
    } else if (auto* w = std::get_if<status::WaitingForBrowser>(&s)) {
        // The full authorize address is left out, as it carries the state value of the running
        // sign-in; the redirect address is enough to tell which callback is awaited.
        out += " { redirect_uri: \"" + w->redirect_uri + "\", expires_at: " + serde::format_time(w->expires_at) + " }";
    } else if (std::holds_alternative<status::NeedsProfileCreation>(s)) {
        out += " { access_token: <redacted> }";
    } else if (auto* c = std::get_if<status::Complete>(&s)) {
        // Just the profile id and name are picked from the account, so nothing else it holds
        // reaches the text.
        out += " { uuid: \"" + c->account.mc.profile.id + "\", name: \"" + c->account.mc.profile.name + "\" }";
    } else if (auto* f = std::get_if<status::Failed>(&s)) {
        // A known enrollment error prints its short type name, while a general Error prints its
        // whole chain of causes. std::get throws if the variant holds neither type, so a third
        // alternative would need its own branch.
        if (auto* e = std::get_if<EnrollmentError>(&f->error)) out += " { " + e->error_type() + " }";
        else out += " { " + std::get<Error>(f->error).display_chain() + " }";
    }
    return out;
}

}  // namespace tarnel::account
