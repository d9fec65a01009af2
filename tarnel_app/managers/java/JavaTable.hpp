#pragma once
// Row operations on the `Java` table, keyed by the exact text of a Java
// executable's path: read a row, record what a probe found, mark a row invalid.

#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/Records.hpp"

namespace tarnel::java {

using JavaRow = repos::db::java::Data;
using JavaProfileRow = repos::db::java_profile::Data;

// A row read into the Java model: its texts are converted in the order arch,
// type, fullVersion, os; the `major` column is not read.
Result<domain::java::JavaComponent> component_from_row(const JavaRow& row);
Result<domain::java::Java> java_from_row(const JavaRow& row);

// The row whose `path` is exactly `path`, or none.
rt::Task<Result<std::optional<JavaRow>>> get_java_component_from_db(repos::DbClient db, std::string path);

// Inserts the component, or brings its row up to date and marks it valid (the
// row keeps its `type` and `id`); returns the row's id. A stored row whose
// texts cannot be read back is rewritten in place.
rt::Task<Result<std::string>> upsert_java_component_to_db(repos::DbClient db, domain::java::JavaComponent java_component);

// Sets `isValid` false on the row of `path`; an error when there is none.
rt::Task<Result<void>> update_java_component_in_db_to_invalid(repos::DbClient db, std::string path);

// Deletes the row of `path` (profiles pointing at it lose their Java).
rt::Task<Result<void>> delete_java_by_path(repos::DbClient db, std::string path);

// Every `Java` row (only those of `type` when given), in insertion order.
rt::Task<Result<std::vector<JavaRow>>> read_javas(repos::DbClient db, std::optional<std::string> type = std::nullopt);

// Every `JavaProfile` row with its Java loaded.
rt::Task<Result<std::vector<JavaProfileRow>>> read_profiles_with_java(repos::DbClient db);

// Whether a profile's loaded Java has exactly this path.
bool is_used_by_profile(const std::vector<JavaProfileRow>& profiles, const std::string& path);

}  // namespace tarnel::java
