#pragma once
// The managed Java service: vendor runtimes listed from the vendor's metadata
// service, downloaded and unpacked into `managed_javas`, probed and recorded
// as Java rows of type "managed". `ManagedService` (managed/) is the real one.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_scheduler/Task.hpp"
#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_scheduler/Watch.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace tarnel::java {

// "azul".
enum class ManagedJavaVendor { Azul };
TARNEL_DESCRIBE_ENUM(ManagedJavaVendor, Azul)
TARNEL_SERDE_CONFIG(ManagedJavaVendor, c) { c.rename_all(serde::Case::Lower); }

// Progress of one managed setup: `Idle`, then `Downloading` (bytes so far,
// total bytes or 0 when unknown), then `Extracting` (index of the entry just
// unpacked, number of entries), then `Done`.
struct Step {
    enum class Kind { Idle, Downloading, Extracting, Done };
    Kind kind = Kind::Idle;
    std::uint64_t done = 0;
    std::uint64_t total = 0;

    static const Step Idle;
    static const Step Done;
    static Step downloading(std::uint64_t downloaded, std::uint64_t total) { return {Kind::Downloading, downloaded, total}; }
    static Step extracting(std::uint64_t index, std::uint64_t count) { return {Kind::Extracting, index, count}; }

    // Idle, Downloading(10, 20), Extracting(3, 7), Done
    std::string debug() const;
    bool operator==(const Step&) const = default;
};
inline const Step Step::Idle{};
inline const Step Step::Done{Step::Kind::Done, 0, 0};

using StepSender = rt::Watch<Step>::Sender;
using StepReceiver = rt::Watch<Step>::Receiver;

struct ManagedJavaVersion {
    std::string id;            // the vendor's package id
    std::string name;          // the archive's file name
    std::string download_url;
    domain::java::JavaVersion java_version;
};
BOOST_DESCRIBE_STRUCT(ManagedJavaVersion, (), (id, name, download_url, java_version))

// Per operating system and architecture, the vendor's packages in listing order.
using ManagedJavaOsMap =
    std::map<domain::java::JavaOs, std::map<domain::java::JavaArch, std::vector<ManagedJavaVersion>>>;

class ManagedJavaService {
public:
    virtual ~ManagedJavaService() = default;
    virtual rt::Task<Result<ManagedJavaOsMap>> get_versions_for_vendor(ManagedJavaVendor vendor) = 0;
    // Downloads, extracts, probes and records package `id`; returns the `Java` row's id.
    // `progress`, when given, sees every value the service's own progress sees and is
    // dropped when the call returns.
    virtual rt::Task<Result<std::string>> setup_managed(domain::java::JavaOs os, domain::java::JavaArch arch,
                                                        ManagedJavaVendor vendor, std::string id, AppHandle app,
                                                        std::optional<StepSender> progress) = 0;
    // The latest progress of any setup; `Idle` until the first one reports.
    virtual rt::Task<Step> setup_progress() { co_return Step::Idle; }
};

// Refuses every call (for tests that must not reach a vendor).
std::shared_ptr<ManagedJavaService> unavailable_managed_java_service();

}  // namespace tarnel::java
