#pragma once
// What the Java choice needs of the managed Java service (downloads of vendor
// runtimes into `managed_javas`). The service itself joins later; until then
// `unavailable_managed_java_service` stands in and every call fails.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/api/router/Procedure.hpp"
#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::java {

enum class ManagedJavaVendor { Azul };

// Progress of one managed setup.
enum class Step { Idle, Downloading, Extracting, Done };
using StepSender = rt::Watch<Step>::Sender;

struct ManagedJavaVersion {
    std::string id;
    std::string name;
    std::string download_url;
    domain::java::JavaVersion java_version;
};

// Per operating system and architecture, the vendor's packages in listing order.
using ManagedJavaOsMap =
    std::map<domain::java::JavaOs, std::map<domain::java::JavaArch, std::vector<ManagedJavaVersion>>>;

class ManagedJavaService {
public:
    virtual ~ManagedJavaService() = default;
    virtual rt::Task<Result<ManagedJavaOsMap>> get_versions_for_vendor(ManagedJavaVendor vendor) = 0;
    // Downloads, extracts, probes and records package `id`; returns the new `Java` row's id.
    virtual rt::Task<Result<std::string>> setup_managed(domain::java::JavaOs os, domain::java::JavaArch arch,
                                                        ManagedJavaVendor vendor, std::string id, AppHandle app,
                                                        std::optional<StepSender> progress) = 0;
};

std::shared_ptr<ManagedJavaService> unavailable_managed_java_service();

}  // namespace tarnel::java
