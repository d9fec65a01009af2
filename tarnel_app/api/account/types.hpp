#pragma once
// Wire types of the account procedures: the account list entry and the status of
// a Microsoft sign-in (enrollment) with the failures a user can act on. They are
// the account manager's, named below for the descriptions.

#include "tarnel_app/managers/account/AccountEntry.hpp"
#include "tarnel_app/managers/account/enroll/EnrollmentView.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"

namespace tarnel::api::account {

// "ok", "expired", "refreshing", "invalid".
using AccountStatus = ::tarnel::account::AccountStatusKind;
using MicrosoftAccount = ::tarnel::account::MicrosoftAccount;
using AccountTypeKind = ::tarnel::account::AccountTypeKind;
using AccountType = ::tarnel::account::AccountType;
using AccountEntry = ::tarnel::account::AccountEntry;
using DeviceCode = ::tarnel::account::DeviceCode;
using WaitingForBrowser = ::tarnel::account::BrowserSignIn;
using NeedsProfileCreation = ::tarnel::account::ProfileCreation;
using EnrollmentErrorType = ::tarnel::account::EnrollmentErrorType;
using EnrollmentError = ::tarnel::account::EnrollmentFailure;
using EnrollmentStatusKind = ::tarnel::account::EnrollmentViewKind;
using EnrollmentStatus = ::tarnel::account::EnrollmentView;

}  // namespace tarnel::api::account

TARNEL_SERDE_DESCRIBED_AS(tarnel::api::account::AccountStatus, "AccountStatus")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::account::MicrosoftAccount, "MicrosoftAccount")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::account::AccountType, "AccountType")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::account::AccountEntry, "AccountEntry")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::account::DeviceCode, "DeviceCode")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::account::WaitingForBrowser, "WaitingForBrowser")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::account::NeedsProfileCreation, "NeedsProfileCreation")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::account::EnrollmentErrorType, "EnrollmentErrorType")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::account::EnrollmentError, "EnrollmentError")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::account::EnrollmentStatus, "EnrollmentStatus")
