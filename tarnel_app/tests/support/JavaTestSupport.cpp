#include "tarnel_app/tests/support/JavaTestSupport.hpp"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_repos/db/Java.hpp"
#include "tarnel_repos/db/JavaProfile.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::java::test {
namespace fs = std::filesystem;
namespace jv = repos::db::java;
namespace jp = repos::db::java_profile;
namespace dj = domain::java;

DbFixture::DbFixture() {
    repos::LoadOptions options;
    options.print_line = [](std::string_view) {};
    auto loaded = await(repos::load_and_migrate(dir.path(), std::nullopt, options));
    if (!loaded.ok()) throw std::runtime_error(loaded.error().display_chain());
    db = std::move(loaded).value();
}

// A version text that does not parse is still inserted, with major 0, so tests can hold rows with
// odd versions. Vendor is fixed to "V".
std::string DbFixture::add_java(const std::string& path, const std::string& full_version, const std::string& type,
                                const std::string& arch, bool valid, const std::string& os) {
    auto version = dj::JavaVersion::try_from(full_version);
    const int major = version.ok() ? version->major : 0;
    std::vector<jv::SetParam> extra = {jv::is_valid.set(valid)};
    auto created = await(db.java().create(path, major, full_version, type, os, arch, "V", extra).exec());
    if (!created.ok()) throw std::runtime_error(created.error().display_chain());
    return created->id;
}

// A missing row comes back as an empty optional; a failed lookup throws.
std::optional<JavaRow> DbFixture::row(const std::string& path) {
    auto found = await(get_java_component_from_db(db, path));
    if (!found.ok()) throw std::runtime_error(found.error().display_chain());
    return *found;
}

std::vector<JavaRow> DbFixture::rows() {
    auto all = await(read_javas(db));
    if (!all.ok()) throw std::runtime_error(all.error().display_chain());
    return *all;
}

// An empty java_id clears the profile's link instead of setting one. The same parameter list
// serves both update and create, so a profile created here ends up linked just as an existing one
// would.
void DbFixture::assign(const std::string& profile_name, const std::optional<std::string>& java_id) {
    auto existing = await(db.java_profile().find_unique(jp::name.equals(profile_name)).exec());
    if (!existing.ok()) throw std::runtime_error(existing.error().display_chain());
    std::vector<jp::SetParam> set;
    if (java_id) set.push_back(jp::java.connect(jv::id.equals(*java_id)));
    else set.push_back(jp::java.disconnect());
    // Collects the error of whichever branch runs, so both are reported by the single throw below.
    Result<void> done;
    if (*existing) {
        auto r = await(db.java_profile().update(jp::name.equals(profile_name), set).exec());
        if (!r.ok()) done = std::move(r).error();
    } else {
        auto r = await(db.java_profile().create(profile_name, set).exec());
        if (!r.ok()) done = std::move(r).error();
    }
    if (!done.ok()) throw std::runtime_error(done.error().display_chain());
}

// An empty result means the profile exists without a Java; a profile that does not exist throws,
// so the two cannot be confused.
std::optional<std::string> DbFixture::java_of(const std::string& profile_name) {
    auto found = await(db.java_profile().find_unique(jp::name.equals(profile_name)).exec());
    if (!found.ok() || !*found) throw std::runtime_error("no profile " + profile_name);
    return (*found)->java_id;
}

void DbFixture::exec(const std::string& sql) {
    auto done = await(db._raw_execute(sql));
    if (!done.ok()) throw std::runtime_error(done.error().display_chain());
}

fs::path write_script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    {
        // The inner scope closes the stream before the script is handed out: unwritten text
        // reaches the file, and Linux refuses to execute a file that is still open for writing.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "#!/bin/sh\n" << body;
    }
    ::chmod(path.c_str(), 0755);
    return path;
}

fs::path write_fake_java(const fs::path& path, const std::string& version, const std::string& arch,
                         const std::string& vendor) {
    // The shell's printf expands the \n sequences, so the defaults print os.arch=amd64,
    // java.version=17.0.2 and java.vendor=Fake on three lines. The values land inside a
    // single-quoted printf format, so they must not contain a quote, a percent sign or a
    // backslash.
    return write_script(path, "printf 'os.arch=" + arch + "\\njava.version=" + version + "\\njava.vendor=" + vendor +
                                  "\\n'\n");
}

void FakeChecker::set(const std::string& path, const std::string& version, const std::string& arch,
                      const std::string& vendor) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier answer for the path. Arch and version are not parsed here; a bad one
    // shows up as the error of the probe.
    answers_[path] = {version, arch, vendor};
}

void FakeChecker::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    answers_.erase(path);
}

// Returns a copy taken under the lock, in probe order, with repeated probes listed again.
std::vector<std::string> FakeChecker::probed() const {
    std::lock_guard lock(mutex_);
    return probed_;
}

rt::Task<Result<JavaComponent>> FakeChecker::get_bin_info(fs::path java_bin_path, JavaComponentType type) const {
    std::optional<Answer> answer;
    {
        // The lock covers just the record and the copy of the answer, so parsing runs without it.
        // Recording comes before the lookup, so probes of unknown paths are listed in probed()
        // too.
        std::lock_guard lock(mutex_);
        probed_.push_back(java_bin_path.string());
        if (auto it = answers_.find(java_bin_path.string()); it != answers_.end()) answer = it->second;
    }
    if (!answer) co_return Error::msg("Java binary not found at " + java_bin_path.string());
    JavaComponent c;
    c.path = java_bin_path.string();
    // Arch is parsed before version, so when both are bad the arch error is the one returned.
    auto arch = dj::arch_try_from(answer->arch);
    if (!arch.ok()) co_return std::move(arch).error();
    c.arch = *arch;
    c.os = dj::JavaOs::Linux;
    c.type = type;
    auto version = dj::JavaVersion::try_from(answer->version);
    if (!version.ok()) co_return std::move(version).error();
    c.version = *version;
    c.vendor = answer->vendor;
    co_return c;
}

}  // namespace tarnel::java::test
