#pragma once
// The start-up scan passes that keep the `Java` table in step with the
// runtimes on this machine, and the assignment of Javas to the system
// profiles. The local pass probes each binary once, several at a time;
// statements run one at a time, in discovery order. A failed probe is a
// verdict on that runtime, a database error ends the pass.

#include <memory>

#include "tarnel_app/managers/java/JavaChecker.hpp"
#include "tarnel_app/managers/java/discovery/Discovery.hpp"
#include "tarnel_repos/DbClient.hpp"

namespace tarnel::java {

// Probes every discovered binary (paths resolving to one file: once) and
// settles the rows of type "local".
rt::Task<Result<void>> scan_and_sync_local(repos::DbClient db, const Discovery& discovery, const JavaChecker& checker);
// Probes what the local pass would, dropping the results: with a checker that
// keeps them (StoredProbeChecker), a local pass after it reuses them. Runs
// beside its caller's work, so it shares ownership of what it uses.
rt::Task<void> probe_local_ahead(std::shared_ptr<const Discovery> discovery, std::shared_ptr<const JavaChecker> checker);
// Probes the rows of type "custom": a failing one is marked invalid, a passing
// invalid one is brought up to date and marked valid again.
rt::Task<Result<void>> scan_and_sync_custom(repos::DbClient db, const JavaChecker& checker);
// Probes the rows of type "managed" and records new runtimes of `managed_javas`.
rt::Task<Result<void>> scan_and_sync_managed(repos::DbClient db, const Discovery& discovery, const JavaChecker& checker);
// Gives each unassigned system profile the first valid, compatible, 64-bit
// Java in insertion order.
rt::Task<Result<void>> sync_system_java_profiles(repos::DbClient db);

}  // namespace tarnel::java
