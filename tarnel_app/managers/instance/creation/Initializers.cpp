#include "tarnel_app/managers/instance/creation/Initializers.hpp"

#include "tarnel_rt_path/CopyDirFilter.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::instance {

namespace fs = std::filesystem;
namespace {

constexpr std::string_view kInitLog = "tarnel_app::managers::instance::creation";

const char* archive_name(PackArchiveKind kind) {
    switch (kind) {
        case PackArchiveKind::Vxlpack: return "vxlpack";
        case PackArchiveKind::Curseforge: return "curseforge";
        case PackArchiveKind::Modrinth: return "modrinth";
    }
    return "vxlpack";
}

Result<void> make_dirs(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return rt_path::IoError(ec);
    return ok();
}

// The first component of a relative path.
std::string_view first_component(std::string_view relative) {
    return relative.substr(0, relative.find('/'));
}

}  // namespace

InstanceInitializer ui_initializer() {
    return [](fs::path) -> rt::Task<Result<void>> { co_return ok(); };
}

InstanceInitializer pack_archive_initializer(PackArchiveKind kind, fs::path archive) {
    return [kind, archive = std::move(archive)](fs::path staged) -> rt::Task<Result<void>> {
        auto copy_archive = [&]() -> Result<void> {
            const fs::path setup = staged / ".setup";
            if (auto r = make_dirs(setup); !r.ok()) return r;
            std::error_code ec;
            fs::copy_file(archive, setup / archive_name(kind), fs::copy_options::overwrite_existing, ec);
            if (ec) return rt_path::IoError(ec);
            return ok();
        };
        co_return co_await rt::spawn_blocking(std::move(copy_archive));
    };
}

InstanceInitializer legacy_instance_initializer(fs::path folder, std::optional<std::string> background_image) {
    return [folder = std::move(folder), background_image = std::move(background_image)](
               fs::path staged) -> rt::Task<Result<void>> {
        CO_TRY_VOID(make_dirs(staged / ".setup" / "modpack-complete"));
        TLOG_TRACE(kInitLog, "Copying files from legacy instance");
        // The launcher's own files stay behind; so does everything inside `natives`.
        rt_path::CopyFilter filter = [background_image](std::string_view rel) {
            if (rel == "manifest.json" || rel == "config.json" || rel == "installing.lock") return false;
            if (first_component(rel) == "natives") return false;
            if (background_image && rel == *background_image) return false;
            return true;
        };
        fs::path game = staged / "instance";
        co_return co_await rt_path::copy_dir_filter(folder, std::move(game), std::move(filter));
    };
}

InstanceInitializer curseforge_app_initializer(fs::path folder) {
    return [folder = std::move(folder)](fs::path staged) -> rt::Task<Result<void>> {
        CO_TRY_VOID(make_dirs(staged / ".setup" / "modpack-complete"));
        rt_path::CopyFilter filter = [](std::string_view rel) {
            if (rel == "minecraftinstance.json" || rel == "manifest.json" || rel == "modelist.html") return false;
            return !rel.starts_with("profileImage");
        };
        fs::path game = staged / "instance";
        co_return co_await rt_path::copy_dir_filter(folder, std::move(game), std::move(filter));
    };
}

}  // namespace tarnel::instance
