/*
 * Pins the interface that the account module offers its callers, written out as two tables: the
 * procedures with their input and output types, and the shape of the types involved. The test
 * passes the result of mount() with both tables to expect_module_descriptions, which does the
 * comparing. The tables depend on each other: a record or union named in a procedure row has its
 * own row in the second table, and so do those found only inside other types. A change to a
 * procedure, field or variant therefore has to be made here as well.
 */
#include "tarnel_app/api/account/account.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/tests/support/ModuleDescriptions.hpp"

namespace tarnel::api::account {
namespace {

using testing::DescribedProcedure;
using testing::DescribedType;
// The kind stands first in each procedure row, so turning a query into a mutation changes its row
// even when the name and both types stay the same.
constexpr auto Q = rpc::ProcedureKind::Query;
constexpr auto M = rpc::ProcedureKind::Mutation;

// The game-account and product-account procedures: the account list, the
// sign-in status with its record variants and the optional Xbox failure, the
// product account and the three change-request outcomes as types of their own.
TEST(ModuleDescriptions, AccountProcedures) {
    // Each row gives kind, name, input type and output type. "null" stands for no data, so
    // getActiveUuid takes nothing and yields a string or null. A nullable input is a different
    // contract from a plain one: setActiveUuid and saveVxlAccount accept null, while deleteAccount
    // needs a string. A dotted name such as enroll.begin is written in full. Queries come first,
    // then mutations, each group in alphabetical order, which makes a missing or doubled row easy
    // to spot.
    const std::vector<DescribedProcedure> procedures = {
        {Q, "enroll.getStatus", "null", "nullable<EnrollmentStatus>"},
        {Q, "getAccounts", "null", "list<AccountEntry>"},
        {Q, "getActiveUuid", "null", "nullable<string>"},
        {Q, "getDisplayNameHistory", "string", "list<FEDisplayNameHistoryEntry>"},
        {Q, "getHead", "string", "null"},
        {Q, "getVxlAccount", "null", "FEVXLAccountStatus"},
        {Q, "peekVxlAccount", "string", "nullable<FEVXLAccount>"},
        {M, "cancelVxlAccountDeletion", "string", "FECancelDeletionStatus"},
        {M, "changeVxlAccountDisplayName", "FEChangeVxlAccountDisplayName", "FEChangeDisplayNameStatus"},
        {M, "checkUsernameAvailable", "FECheckUsernameAvailability", "UsernameAvailability"},
        {M, "clearDisplayNameHistory", "string", "null"},
        {M, "createProfile", "FECreateProfile", "null"},
        {M, "deleteAccount", "string", "null"},
        {M, "deleteProfileIcon", "string", "null"},
        {M, "enroll.begin", "null", "null"},
        {M, "enroll.beginBrowser", "bool", "null"},
        {M, "enroll.cancel", "null", "null"},
        {M, "enroll.finalize", "null", "null"},
        {M, "enroll.protocolCallback", "string", "null"},
        {M, "enroll.resume", "null", "null"},
        {M, "refreshAccount", "string", "null"},
        {M, "registerVxlAccount", "FERegisterAccount", "FEVXLAccount"},
        {M, "removeVxlAccount", "null", "null"},
        {M, "requestEmailChange", "FERequestEmailChange", "FERequestNewEmailChangeStatus"},
        {M, "requestNewVerificationToken", "string", "FERequestNewVerificationTokenStatus"},
        {M, "requestVxlAccountDeletion", "string", "FERequestDeletionStatus"},
        {M, "saveVxlAccount", "nullable<string>", "null"},
        {M, "setActiveUuid", "nullable<string>", "null"},
        {M, "uploadProfileIcon", "FEUploadProfileIcon", "null"},
    };
    // Each row pairs a type's text form with a header path. The text holds field names in order,
    // nullability and, for unions, the tagging: "external", or "adjacent(status, value)" with the
    // keys for tag and payload. Case counts, so auth_url stands beside verificationUri. xboxError?
    // has a question mark on top of nullable; microsoftEmail is nullable alone. XboxError is
    // listed because EnrollmentStatus leads to it through EnrollmentError. Three change outcomes
    // share one shape but keep separate rows. Long rows are adjacent literals joined into one
    // string, so the space before a closing quote belongs to the text.
    const std::vector<DescribedType> types = {
        {"record AccountEntry { username: string, uuid: string, lastUsed: string, type: AccountType, "
         "status: AccountStatus }", "tarnel_app/api/account/types.hpp"},
        {"union AccountStatus external { ok, expired, refreshing, invalid }", "tarnel_app/api/account/types.hpp"},
        {"union AccountType adjacent(type, value) { microsoft { email: nullable<string> }, offline }",
         "tarnel_app/api/account/types.hpp"},
        {"record DeviceCode { userCode: string, verificationUri: string, expiresAt: string }",
         "tarnel_app/api/account/types.hpp"},
        {"record EnrollmentError { errorType: EnrollmentErrorType, title: string, description: string, "
         "recoverySteps: list<string>, supportLink: string, xboxError?: nullable<XboxError> }",
         "tarnel_app/api/account/types.hpp"},
        {"union EnrollmentErrorType external { deviceCodeExpired, xboxAccount, noGameOwnership, noGameProfile }",
         "tarnel_app/api/account/types.hpp"},
        {"union EnrollmentStatus external { refreshingMSAuth, requestingCode, pollingCode(DeviceCode), "
         "waitingForBrowser { auth_url: string, redirect_uri: string, expires_at: string }, mcLogin, xboxAuth, "
         "mCEntitlements, mcProfile, needsProfileCreation { access_token: string }, complete(AccountEntry), "
         "failed(EnrollmentError) }", "tarnel_app/api/account/types.hpp"},
        {"union FECancelDeletionStatus external { success, noScheduledDeletion, failed(nullable<string>) }",
         "tarnel_app/api/account/vxl_types.hpp"},
        {"union FEChangeDisplayNameStatus adjacent(status, value) { success, failed(nullable<u32>) }",
         "tarnel_app/api/account/vxl_types.hpp"},
        {"record FEChangeVxlAccountDisplayName { uuid: string, displayName: string }",
         "tarnel_app/domain/account/ArgumentRecords.hpp"},
        {"record FECheckUsernameAvailability { accessToken: string, username: string }",
         "tarnel_app/domain/account/ArgumentRecords.hpp"},
        {"record FECreateProfile { accessToken: string, username: string }",
         "tarnel_app/domain/account/ArgumentRecords.hpp"},
        {"record FEDisplayNameHistoryEntry { displayName: string, changedAt: string }",
         "tarnel_app/api/account/vxl_types.hpp"},
        {"record FERegisterAccount { email: string, displayName: string, uuid: string }",
         "tarnel_app/domain/account/ArgumentRecords.hpp"},
        {"record FERequestDeletionFailed { cooldown: nullable<u32>, message: nullable<string> }",
         "tarnel_app/api/account/vxl_types.hpp"},
        {"union FERequestDeletionStatus external { success, failed(FERequestDeletionFailed) }",
         "tarnel_app/api/account/vxl_types.hpp"},
        {"record FERequestEmailChange { email: string, uuid: string }",
         "tarnel_app/domain/account/ArgumentRecords.hpp"},
        {"union FERequestNewEmailChangeStatus adjacent(status, value) { success, failed(nullable<u32>) }",
         "tarnel_app/api/account/vxl_types.hpp"},
        {"union FERequestNewVerificationTokenStatus adjacent(status, value) { success, failed(nullable<u32>) }",
         "tarnel_app/api/account/vxl_types.hpp"},
        {"record FEUploadProfileIcon { uuid: string, iconPath: string }",
         "tarnel_app/domain/account/ArgumentRecords.hpp"},
        {"record FEVXLAccount { email: string, microsoftOid: string, displayName: string, friendCode: string, "
         "profileIconUrl: string, hasCustomAvatar: bool, microsoftEmail: nullable<string>, isEmailVerified: bool, "
         "hasPendingVerification: bool, hasPendingDeletionRequest: bool, verificationTimeout: nullable<i64>, "
         "deletionTimeout: nullable<i64>, emailChangeTimeout: nullable<i64>, "
         "displayNameChangeTimeout: nullable<i64>, verificationTimeoutAt: nullable<string>, "
         "deletionTimeoutAt: nullable<string>, emailChangeTimeoutAt: nullable<string>, "
         "displayNameChangeTimeoutAt: nullable<string>, scheduledDeletionEffectiveAt: nullable<string> }",
         "tarnel_app/api/account/vxl_types.hpp"},
        {"union FEVXLAccountStatus adjacent(status, value) { valid(FEVXLAccount), invalid, skipped, unset }",
         "tarnel_app/api/account/vxl_types.hpp"},
        {"union UsernameAvailability external { available, taken, notallowed }",
         "tarnel_app/managers/account/clients/Records.hpp"},
        {"union XboxError external { noAccount, xboxServicesBanned, adultVerificationRequired, childAccount, "
         "unknown(u32) }", "tarnel_app/managers/account/clients/Records.hpp"},
    };
    // mount() supplies the module under test. Both tables go in together because the rows of the
    // first name types that are spelled out in the second.
    testing::expect_module_descriptions(mount(), procedures, types);
}

}  // namespace
}  // namespace tarnel::api::account
