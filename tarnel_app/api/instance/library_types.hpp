/*
 * Carries the library listing out to the UI and the arguments of the organising mutations back in,
 * as plain records without behaviour of their own. A ListInstance holds a ListInstanceStatus,
 * whose valid arm nests the version facts, the modpack and the launch state. Each sum pairs a kind
 * enum with its payload types by position, so the enumerators and the type list have to change
 * together. The describe macros name the members that are serialised, and the config macros choose
 * the spelling and the tag layout.
 */
#pragma once
// Wire types of the library procedures: ids, the library listing with launch
// states, and the argument records of the organising mutations.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/api/shared/update_records.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/ModpackInfo.hpp"
#include "tarnel_app/managers/instance/RecordOperations.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::api::instance {

// Ids: the domain's, bare JSON integers (named below for the descriptions).
using FEInstanceId = ::tarnel::domain::InstanceId;
using FEGroupId = ::tarnel::domain::GroupId;

// The launch state as the UI sees it: {"state": "...", "value": ...}.
struct LaunchInactive {
    // An inactive instance can still carry the id of a task that failed; empty means there is none
    // to report.
    std::optional<FETaskId> failed_task;
};
// Serialisation goes by the members listed here, so a new field has to be added to this list as
// well as to the struct.
BOOST_DESCRIBE_STRUCT(LaunchInactive, (), (failed_task))
struct LaunchRunning {
    // Start as an absolute time rather than an elapsed one, so the reader works out the running
    // time itself.
    std::chrono::system_clock::time_point start_time{};
    std::int32_t log_id = 0;
};
BOOST_DESCRIBE_STRUCT(LaunchRunning, (), (start_time, log_id))
enum class LaunchStateKind { Inactive, Queued, Preparing, Running, Deleting };
TARNEL_DESCRIBE_ENUM(LaunchStateKind, Inactive, Queued, Preparing, Running, Deleting)
TARNEL_SERDE_CONFIG(LaunchStateKind, c) { c.rename_all(serde::Case::Lower); }
// By position: Inactive carries LaunchInactive, Queued and Preparing a task id each, Running a
// LaunchRunning and Deleting nothing. Swapping Queued and Preparing in the enum alone would still
// compile, since both hold the same type.
struct LaunchState : serde::Sum<LaunchStateKind, LaunchInactive, FETaskId, FETaskId, LaunchRunning, serde::Unit> {
    using Sum::Sum;
};
// The tag comes from the lowercased kind, so Queued is written as "state": "queued" with the task
// id under "value".
TARNEL_SERDE_CONFIG(LaunchState, c) { c.adjacent("state", "value").name("LaunchState"); }

// The kind of a mod loader as listed: "neoforge", "forge", "fabric", "quilt".
using ::tarnel::api::FEInstanceModloaderType;

// The pack an instance was made from: {"type": "curseforge", "value": {...}}.
using CurseforgeModpack = ::tarnel::domain::CurseforgeModpack;
using ModrinthModpack = ::tarnel::domain::ModrinthModpack;
enum class ModpackType { Curseforge, Modrinth };
TARNEL_DESCRIBE_ENUM(ModpackType, Curseforge, Modrinth)
TARNEL_SERDE_CONFIG(ModpackType, c) { c.rename_all(serde::Case::Lower); }
// Curseforge pairs with the first payload and Modrinth with the second; a further platform needs
// an enumerator and a payload at the same position.
struct Modpack : serde::Sum<ModpackType, CurseforgeModpack, ModrinthModpack> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(Modpack, c) { c.adjacent("type", "value").name("Modpack"); }

// The facts of an instance whose configuration could be read. The optionals are independent of
// each other: the type does not force a modloader_version to come with a modloader, so a reader
// checks each one.
struct ValidListInstance {
    std::optional<std::string> mc_version;
    std::optional<FEInstanceModloaderType> modloader;
    std::optional<std::string> modloader_version;
    std::optional<Modpack> modpack;
    LaunchState state;
};
TARNEL_DESCRIBE_STRUCT(ValidListInstance, (), (mc_version, modloader, modloader_version, modpack, state))

// "JsonMissing", {"JsonError": {type_, message, line, config_text}}, {"Other": "..."}.
using InvalidListInstance = ::tarnel::instance::InvalidConfiguration;

enum class ListInstanceStatusKind { Valid, Invalid };
TARNEL_DESCRIBE_ENUM(ListInstanceStatusKind, Valid, Invalid)
TARNEL_SERDE_CONFIG(ListInstanceStatusKind, c) { c.rename_all(serde::Case::Lower); }
// An unreadable configuration is a value here and not an error of the whole listing, so one broken
// instance can be listed beside the working ones.
struct ListInstanceStatus : serde::Sum<ListInstanceStatusKind, ValidListInstance, InvalidListInstance> {
    using Sum::Sum;
};
// The tags nest: a valid, inactive instance reads {"status": "valid", "value": {..., "state":
// {"state": "inactive", ...}}}. The outer "value" is the record and the inner "state" object has
// its own tag.
TARNEL_SERDE_CONFIG(ListInstanceStatus, c) { c.adjacent("status", "value"); }

struct ListGroup {
    FEGroupId id;
    std::string name;
    std::optional<std::int32_t> library_position;
};
TARNEL_DESCRIBE_STRUCT(ListGroup, (), (id, name, library_position))

struct ListInstance {
    // The fields outside status do not depend on the configuration being readable, so name, group
    // and dates are there for an invalid instance too.
    FEInstanceId id;
    FEGroupId group_id;
    std::int32_t index = 0;
    std::optional<std::int32_t> library_position;
    std::string name;
    bool favorite = false;
    ListInstanceStatus status;
    std::optional<std::uint32_t> icon_revision;
    std::optional<std::chrono::system_clock::time_point> last_played;
    // Both dates start at the clock's epoch, so a row built without setting them would show 1970.
    // last_played is optional instead and can say that there is no such time.
    std::chrono::system_clock::time_point date_created{};
    std::chrono::system_clock::time_point date_updated{};
    // Whole seconds in 32 unsigned bits: the largest value, 4294967295, is about 136 years.
    std::uint32_t seconds_played = 0;
    bool locked = false;
};
TARNEL_DESCRIBE_STRUCT(ListInstance, (), (id, group_id, index, library_position, name, favorite, status, icon_revision,
                                         last_played, date_created, date_updated, seconds_played, locked))

// Arguments of the organising mutations.
struct RenameGroup {
    FEGroupId group;
    std::string name;
};
TARNEL_DESCRIBE_STRUCT(RenameGroup, (), (group, name))

enum class MoveGroupTargetKind { BeforeGroup, BeforeInstance, EndOfLibrary };
// No rename is configured for these kinds, unlike LaunchStateKind, so renaming an enumerator
// changes what the UI has to send.
TARNEL_DESCRIBE_ENUM(MoveGroupTargetKind, BeforeGroup, BeforeInstance, EndOfLibrary)
struct MoveGroupTarget : serde::Sum<MoveGroupTargetKind, FEGroupId, FEInstanceId, serde::Unit> {
    using Sum::Sum;
};
// BeforeGroup comes with the id of a group, BeforeInstance with that of an instance, and
// EndOfLibrary needs no payload.
struct MoveGroup {
    FEGroupId group;
    MoveGroupTarget target;
};
TARNEL_DESCRIBE_STRUCT(MoveGroup, (), (group, target))

enum class MoveInstanceTargetKind { BeforeInstance, BeginningOfGroup, EndOfGroup, BeforeGroup };
// BeforeInstance takes an instance id and the other three a group id. Those three payloads look
// alike, so only the kind tells "into the group, first", "into the group, last" and "in front of
// the group" apart.
TARNEL_DESCRIBE_ENUM(MoveInstanceTargetKind, BeforeInstance, BeginningOfGroup, EndOfGroup, BeforeGroup)
struct MoveInstanceTarget : serde::Sum<MoveInstanceTargetKind, FEInstanceId, FEGroupId, FEGroupId, FEGroupId> {
    using Sum::Sum;
};
struct MoveInstance {
    FEInstanceId instance;
    MoveInstanceTarget target;
};
TARNEL_DESCRIBE_STRUCT(MoveInstance, (), (instance, target))

struct CreateFolderFromInstances {
    std::vector<FEInstanceId> instances;
    // Read under the key "targetInstanceId" because of the camel case config below; it may be
    // empty, and then the list alone describes the request.
    std::optional<FEInstanceId> target_instance_id;
};
TARNEL_DESCRIBE_STRUCT(CreateFolderFromInstances, (), (instances, target_instance_id))
TARNEL_SERDE_CONFIG(CreateFolderFromInstances, c) { c.rename_all(serde::Case::Camel); }

// Sent in camel case: LastPlayed is "lastPlayed" and DateCreated is "dateCreated".
enum class LibrarySortCriteria { Name, LastPlayed, MostPlayed, DateCreated };
TARNEL_DESCRIBE_ENUM(LibrarySortCriteria, Name, LastPlayed, MostPlayed, DateCreated)
TARNEL_SERDE_CONFIG(LibrarySortCriteria, c) { c.rename_all(serde::Case::Camel); }

struct ArrangeGroup {
    FEGroupId group;
    LibrarySortCriteria sort_by = LibrarySortCriteria::Name;
};
TARNEL_DESCRIBE_STRUCT(ArrangeGroup, (), (group, sort_by))
TARNEL_SERDE_CONFIG(ArrangeGroup, c) { c.rename_all(serde::Case::Camel); }

// Carries the wanted state and not a toggle, so sending the same record twice asks for the same
// result.
struct SetFavorite {
    FEInstanceId instance;
    bool favorite = false;
};
TARNEL_DESCRIBE_STRUCT(SetFavorite, (), (instance, favorite))

// The manager's, named below for the descriptions.
using InstanceFolder = ::tarnel::instance::InstanceFolder;
struct OpenInstanceFolder {
    FEInstanceId instance_id;
    InstanceFolder folder = InstanceFolder::Root;
};
TARNEL_DESCRIBE_STRUCT(OpenInstanceFolder, (), (instance_id, folder))

struct DuplicateInstance {
    FEInstanceId instance;
    std::string new_name;
};
TARNEL_DESCRIBE_STRUCT(DuplicateInstance, (), (instance, new_name))

// The display facts of an instance's modpack: the manager's, named below.
using LibraryModpackInfo = ::tarnel::instance::FEInstanceModpackInfo;

}  // namespace tarnel::api::instance

// These names are aliases, not types of their own, so each description attaches to the underlying
// domain or manager type wherever that is used. The macros stand outside the namespace and
// therefore spell the names in full.
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::FEInstanceId, "FEInstanceId")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::FEGroupId, "FEGroupId")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::InstanceFolder, "InstanceFolder")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::instance::LibraryModpackInfo, "FEInstanceModpackInfo")
