#pragma once
// The Azul provider of managed Java: the catalogue of Zulu JRE zip packages
// read from Azul's package metadata service, and the setup of one package.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_app/managers/java/JavaChecker.hpp"
#include "tarnel_app/managers/java/ManagedJavaService.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/AsyncRwLock.hpp"

namespace tarnel::java::managed {

// One package as the metadata service lists it.
struct AzulZuluVersion {
    std::string package_uuid;
    std::string name;
    std::vector<std::uint16_t> java_version;
    std::optional<std::uint32_t> openjdk_build_number;
    bool latest = false;
    std::string download_url;
    std::string product;
    std::vector<std::uint8_t> distro_version;
    std::string availability_type;
};
BOOST_DESCRIBE_STRUCT(AzulZuluVersion, (),
                      (package_uuid, name, java_version, openjdk_build_number, latest, download_url, product,
                       distro_version, availability_type))

// The `X-Pagination` header of a listing.
struct Pagination {
    std::uint64_t total = 0;
    std::uint64_t total_pages = 0;
    std::optional<std::uint64_t> first_page;
    std::optional<std::uint64_t> last_page;
    std::optional<std::uint64_t> page;
};
BOOST_DESCRIBE_STRUCT(Pagination, (), (total, total_pages, first_page, last_page, page))

// Query values: "windows", "linux", "macos"; "amd64", "i686", "aarch32", "aarch64".
std::string_view azul_os(domain::java::JavaOs os);
std::string_view azul_arch(domain::java::JavaArch arch);

// A listed package as an installable version: major, minor and patch from the
// first three numbers (missing ones 0); fails on an empty number list.
Result<ManagedJavaVersion> to_managed_version(const AzulZuluVersion& v);

class AzulAPI {
public:
    // `base`: scheme and host of the metadata service ("https://api.azul.com");
    // `client`: bounded, without the service's shared layers or response cache.
    AzulAPI(std::string base, net::HttpClient client) : base_(std::move(base)), client_(std::move(client)) {}

    // All twelve systems and architectures; every one present in the map.
    rt::Task<Result<ManagedJavaOsMap>> get_all_versions() const;
    // Every page of one system and architecture, in order.
    rt::Task<Result<std::vector<AzulZuluVersion>>> get_all_by_os_arch(domain::java::JavaOs os,
                                                                      domain::java::JavaArch arch) const;
    // The vendor's SHA-256 of a package's archive; none when its details name
    // no checksum. Details that cannot be fetched or read are an error.
    rt::Task<Result<std::optional<std::string>>> get_package_sha256(std::string package_uuid) const;

    std::string packages_url(domain::java::JavaOs os, domain::java::JavaArch arch, std::uint64_t page) const;
    const std::string& base() const { return base_; }
    const net::HttpClient& client() const { return client_; }

private:
    std::string base_;
    net::HttpClient client_;
};

class AzulZulu {
public:
    AzulZulu(std::string api_base, net::HttpClient client);

    // The catalogue; fetched once per process (again after a failed fetch).
    rt::Task<Result<ManagedJavaOsMap>> fetch_all_versions() const;

    // Downloads `version`'s archive into `tmp_path` (checked against the
    // vendor's SHA-256 when it publishes one), unpacks it under
    // `base_managed_java_path`, probes its `java` and records it as a managed
    // Java row. Returns the row's id. Sends Downloading, Extracting, then Done.
    // The archive is removed once unpacked, and also when the setup fails or is
    // cut short.
    rt::Task<Result<std::string>> setup(ManagedJavaVersion version, std::filesystem::path tmp_path,
                                        std::filesystem::path base_managed_java_path,
                                        std::shared_ptr<const JavaChecker> checker, repos::DbClient db,
                                        net::Downloader downloader, StepSender progress) const;

    const AzulAPI& api() const { return api_; }

private:
    struct Cache {
        rt::AsyncRwLock lock;
        ManagedJavaOsMap map;
    };
    AzulAPI api_;
    std::shared_ptr<Cache> cache_;
};

}  // namespace tarnel::java::managed
