#include "tarnel_app/managers/account/AccountTypes.hpp"

#include <algorithm>
#include <array>

#include <boost/describe.hpp>

#include "tarnel_app/managers/account/enroll/Pkce.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::account {
namespace {

struct JwtHeader {
    std::string alg;
};
BOOST_DESCRIBE_STRUCT(JwtHeader, (), (alg))

struct Claims {
    std::optional<std::string> email;
};
BOOST_DESCRIBE_STRUCT(Claims, (), (email))

std::optional<Token> token_of(const std::optional<std::string>& column) {
    if (!column) return std::nullopt;
    return Token(*column);
}

std::string debug_secret(const std::optional<Token>& v) { return v ? "Some(<redacted>)" : "None"; }

}  // namespace

std::optional<std::string> extract_email(const std::optional<std::string>& id_token) {
    if (!id_token) return std::nullopt;
    const std::string_view token = *id_token;
    const auto first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    std::string header_json, claims_json;
    if (!base64url_decode(token.substr(0, first), header_json)) return std::nullopt;
    if (!base64url_decode(token.substr(first + 1, second - first - 1), claims_json)) return std::nullopt;
    auto header = serde::from_str<JwtHeader>(header_json);
    if (!header.ok()) return std::nullopt;
    static constexpr std::array<std::string_view, 13> kAlgorithms = {
        "HS256", "HS384", "HS512", "RS256", "RS384", "RS512", "ES256", "ES384", "ES512", "PS256", "PS384", "PS512", "none"};
    if (std::find(kAlgorithms.begin(), kAlgorithms.end(), header->alg) == kAlgorithms.end()) return std::nullopt;
    auto claims = serde::from_str<Claims>(claims_json);
    if (!claims.ok()) return std::nullopt;
    return claims->email;
}

Result<FullAccount> FullAccount::try_from(const repos::db::account::Data& row) {
    FullAccount a{row.username, row.uuid, std::nullopt, row.last_used};
    if (!row.access_token) return a;
    if (!row.token_expires) return FullAccountLoadError(row.uuid);
    a.microsoft = MicrosoftTokens{Token(*row.access_token), token_of(row.ms_refresh_token), token_of(row.id_token),
                                  token_of(row.vxl_token),  extract_email(row.id_token),     *row.token_expires,
                                  row.skin_id};
    return a;
}

FullAccount FullAccount::from_api(const clients::FullAccount& account) {
    const auto& profile = account.mc.profile;
    FullAccount a{profile.name, profile.id, std::nullopt, std::chrono::system_clock::now()};
    a.microsoft = MicrosoftTokens{account.mc.auth.access_token,
                                  account.ms.refresh_token,
                                  account.ms.id_token,
                                  account.vxl_token,
                                  extract_email(account.ms.id_token.expose()),
                                  account.mc.auth.expires_at,
                                  profile.skin ? std::optional(profile.skin->id) : std::nullopt};
    return a;
}

std::string FullAccount::debug() const {
    std::string type = "Offline";
    if (microsoft) {
        const auto& m = *microsoft;
        type = "Microsoft { access_token: <redacted>, refresh_token: " + debug_secret(m.refresh_token) +
               ", id_token: " + debug_secret(m.id_token) + ", vxl_token: " + debug_secret(m.vxl_token) +
               ", email: " + text::debug_quote_opt(m.email) + ", token_expires: " + serde::format_time(m.token_expires) +
               ", skin_id: " + text::debug_quote_opt(m.skin_id) + " }";
    }
    return "FullAccount { username: " + text::debug_quote(username) + ", uuid: " + text::debug_quote(uuid) + ", type_: " + type +
           ", last_used: " + serde::format_time(last_used) + " }";
}

std::string AccountStatus::debug() const {
    switch (kind) {
        case AccountStatusKind::Ok: return access_token ? "Ok { access_token: Some(<redacted>) }" : "Ok { access_token: None }";
        case AccountStatusKind::Expired: return "Expired";
        case AccountStatusKind::Refreshing: return "Refreshing";
        case AccountStatusKind::Invalid: return "Invalid";
    }
    return {};
}

AccountWithStatus AccountWithStatus::from(FullAccount a) {
    AccountWithStatus out;
    out.account = Account{a.username, a.uuid, std::nullopt, a.microsoft.has_value(), std::nullopt, a.last_used};
    if (!a.microsoft) {
        out.status = {AccountStatusKind::Ok, std::nullopt};
        return out;
    }
    auto& m = *a.microsoft;
    out.account.skin_id = m.skin_id;
    out.account.email = m.email;
    if (!m.refresh_token || !m.id_token) out.status = {AccountStatusKind::Invalid, std::nullopt};
    else if (m.token_expires < std::chrono::system_clock::now()) out.status = {AccountStatusKind::Expired, std::nullopt};
    else out.status = {AccountStatusKind::Ok, std::move(m.access_token)};
    return out;
}

std::string RefreshAccountError::display() const {
    switch (kind_) {
        case Kind::AlreadyRefreshing: return "already refreshing";
        case Kind::NoAccount: return "account does not exist";
        case Kind::NoRefreshToken: return "no refresh token";
        case Kind::DbLoad: return "loading account from db: " + inner_;
        case Kind::Query: return "query error";
    }
    return {};
}

std::string EnrollmentSlotError::display() const {
    switch (kind_) {
        case Kind::NotActive: return "no active enrollment";
        case Kind::NotComplete: return "enrollment is not complete";
        case Kind::NotInProfileCreationState: return "enrollment is not in profile creation state";
    }
    return {};
}

}  // namespace tarnel::account
