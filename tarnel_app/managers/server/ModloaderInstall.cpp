/*
 * Installs a mod loader into a server's `server` directory and returns how to launch it.
 * install_modloader fills in the hosts and picks the path: Fabric downloads a ready launch jar,
 * while Quilt, Forge and NeoForge download an installer, check it against a published SHA-1 and
 * run it with Java. cancellable() races a running installer against the cancellation token and
 * turns a cancel into a CancelledError, which is_cancelled recognises. The mods directory is made
 * once the loader is in place, and the LaunchConfig is built last.
 */
#include "tarnel_app/managers/server/ModloaderInstall.hpp"

#include <array>
#include <deque>

#include <boost/asio/as_tuple.hpp>

#include "platform/ChildProcess.hpp"
#include "platform/PipeLines.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/Trim.hpp"
#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_net/http/HttpError.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::server {

// An entry of Fabric's installer list. `stable` is optional so that an entry without it can still
// be read; install_fabric treats it as not stable.
struct FabricInstallerVersion {
    std::string version;
    std::optional<bool> stable;
};
// The names described here are the keys looked up in the JSON, so renaming a member changes what
// is parsed.
BOOST_DESCRIBE_STRUCT(FabricInstallerVersion, (), (version, stable))

struct QuiltInstaller {
    // Goes into the log only; the download uses `url`.
    std::string version;
    std::string url;
};
BOOST_DESCRIBE_STRUCT(QuiltInstaller, (), (version, url))

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using platform::ChildProcess;

constexpr std::string_view kInstallLog = "tarnel_app::managers::server::modloader_install";
// How many of the last stdout lines a failure message quotes.
constexpr std::size_t kRecentLines = 30;

// A type of its own, so a cancelled install can be told from a failed one without comparing texts.
class CancelledError final : public ErrorValue {
public:
    std::string display() const override { return "Installation cancelled"; }
    std::string_view type_name() const override { return "CancelledError"; }
};

// Exit code 1 gives "Some(1)"; a process that ended without a code gives "None".
std::string exit_code_text(const platform::ExitStatus& status) {
    if (auto code = status.code()) return "Some(" + std::to_string(*code) + ")";
    return "None";
}

// Accepts the word at the start, after two spaces, or behind a bracketed log prefix as in "[main]
// Processing: x". A match counts as one step of progress in installer_output.
bool is_processing_line(std::string_view line) {
    return line.starts_with("Processing:") || line.starts_with("  Processing:") ||
           line.find("] Processing:") != std::string_view::npos;
}

// A null `progress` means nobody watches, so callers pass theirs on unchecked.
void report(vtask::Subtask* progress, std::uint32_t done, std::uint32_t total) {
    if (progress) progress->update_progress(vtask::ItemProgress{done, total});
}

// The SHA-1 the repository publishes beside `url`.
rt::Task<Result<net::Checksum>> published_sha1(const AppHandle& app, std::string url) {
    auto sending = app->web_client().send(net::HttpRequest::get(url + ".sha1"));
    auto answer = co_await std::move(sending);
    if (!answer.ok() || answer->status < 200 || answer->status > 299)
        co_return Error::msg("No checksum is published for " + url);
    // Trims the first 64 bytes and keeps 40 characters, so a line end or a file name after the
    // hash does not matter. Blanks in front may use up to 24 bytes before the hash is cut short.
    const std::string hex(text::trim(std::string_view(answer->body).substr(0, 64)).substr(0, 40));
    // Catches a short or non-hex body, such as an error page sent with status 200, before it is
    // taken for a hash.
    if (hex.size() != 40 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        co_return Error::msg("No checksum is published for " + url);
    co_return net::Checksum::sha1(hex);
}

// One file through the service's downloader (part file, checksum, rename into place).
rt::Task<Result<void>> fetch_file(const AppHandle& app, std::string url, fs::path target,
                                  std::optional<net::Checksum> checksum, rt::CancellationToken cancel) {
    std::vector<net::Downloadable> files{net::Downloadable(std::move(url), std::move(target))};
    // Without a checksum the content is not compared with anything; the Fabric jar comes this way.
    if (checksum) files.front().with_checksum(std::move(*checksum));
    auto options = net::DownloadOptionsBuilder().cancellation_token(std::move(cancel)).build();
    auto done = co_await app->downloader().download_multiple(files, std::move(options));
    if (!done.ok()) co_return std::move(done).error();
    co_return ok();
}

// An installer verified against its repository's SHA-1.
rt::Task<Result<void>> fetch_installer(const AppHandle& app, std::string url, fs::path target, rt::CancellationToken cancel,
                                       std::string what) {
    // Asked for first: if no checksum is published, the installer is not downloaded and the caller
    // stops before running anything.
    auto checksum = co_await published_sha1(app, url);
    if (!checksum.ok()) co_return std::move(checksum).error().context("Failed to download " + what);
    auto fetched = co_await fetch_file(app, url, std::move(target), std::move(*checksum), std::move(cancel));
    if (!fetched.ok()) co_return std::move(fetched).error().context("Failed to download " + what);
    co_return ok();
}

// Fetches a JSON array of T. `loader` serves the error texts only.
template <class T>
rt::Task<Result<std::vector<T>>> fetch_list(const AppHandle& app, std::string url, std::string loader) {
    auto sending = app->web_client().send(net::HttpRequest::get(url));
    auto answer = co_await std::move(sending);
    if (!answer.ok()) co_return std::move(answer).error().context("Failed to fetch " + loader + " installer versions");
    // An error page is no list: the service's answer is what the user needs to know.
    if (!answer->is_success())
        co_return Error::msg("The " + loader + " metadata service answered " + net::status_text(answer->status) +
                             " for the installer versions at `" + url + "`");
    auto list = serde::from_str<std::vector<T>>(answer->body);
    if (!list.ok()) co_return std::move(list).error().context("Failed to parse " + loader + " installer versions");
    // Callers take front() without a check, so an empty list must end here.
    if (list->empty()) co_return Error::msg(loader + " meta returned no installer versions");
    co_return std::move(list).value();
}

rt::Task<Result<void>> create_mods_dir(fs::path data_dir) {
    auto blocking_job1 = [data_dir]() -> Result<void> {
        std::error_code ec;
        // An existing directory is no error, so installing again over an old server passes this
        // step.
        fs::create_directories(data_dir / "mods", ec);
        if (ec) return Error::msg(ec.message()).context("Failed to create mods directory");
        return {};
    };
    auto made = co_await rt::spawn_blocking(std::move(blocking_job1));
    co_return made;
}

// Ignores the outcome, so a leftover installer does not turn a finished install into a failed one.
void remove_quietly(const fs::path& p) {
    (void)rt_path::remove_entry(p);
}

// Reads the installer's output; the child is the caller's.
rt::Task<Result<void>> installer_output(ChildProcess& child, vtask::Subtask* progress) {
    auto out = child.take_stdout();
    auto err = child.take_stderr();
    if (!out) co_return Error::msg("Failed to capture installer stdout");
    if (!err) co_return Error::msg("Failed to capture installer stderr");
    // Runs as a task beside the stdout loop. A child that fills a pipe nobody reads blocks, and
    // the loop would then wait for it without end. The lambda captures nothing and takes the pipe
    // as a parameter, so the pipe lives in the task's own frame.
    auto read_err = [](std::unique_ptr<ChildProcess::Pipe> pipe) -> rt::Task<std::string> {
        std::string text;
        std::array<char, 8192> buf;
        for (;;) {
            auto [ec, n] = co_await pipe->async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
            // Bytes can come together with an error, so they are kept before the error is looked
            // at.
            text.append(buf.data(), n);
            // An aborted read means the task is being stopped, so it must not pass for the end of
            // the output. Other errors, end of file among them, finish the text with what has
            // arrived.
            if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
            if (ec) co_return text;
        }
    };
    rt::JoinHandle<std::string> stderr_text(read_err(std::move(err)), "installer stderr");

    // The number of steps is not known beforehand, so `total` starts as an estimate and grows when
    // it is passed.
    std::uint32_t processed = 0, total = 50;
    std::deque<std::string> recent;
    platform::PipeLines output(*out, 1 << 20);
    for (;;) {
        auto reading = output.next();
        const auto piece = co_await std::move(reading);
        // An empty last piece is the end of the stream. End of file is the normal reason; a
        // different one is reported as a read error.
        if (piece.last() && piece.text.empty()) {
            if (piece.ended != asio::error::eof)
                co_return Error::msg(piece.ended.message()).context("Error reading installer stdout");
            break;
        }
        std::string line(piece.text);
        // With CR LF line ends the CR is still on the line and would show up in the quoted output.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (is_processing_line(line)) {
            // Keeps the count from passing the total: step 51 raises it to 61, step 62 to 72.
            if (++processed > total) total = processed + 10;
            report(progress, processed, total);
        }
        // The oldest line goes before the new one is added, which holds the list at kRecentLines.
        if (recent.size() == kRecentLines) recent.pop_front();
        recent.push_back(std::move(line));
        // A final line without a line end arrives as a last piece with text, so it is handled like
        // the others before the loop stops.
        if (piece.last()) break;
    }
    // Stdout has ended by now and the other task drains stderr, so the child cannot be stuck on a
    // full pipe during this wait.
    auto status = co_await child.wait();
    if (!status.ok()) co_return std::move(status).error().context("Failed to wait for installer");
    const std::string err_text(text::trim(co_await stderr_text.join()));
    if (status->success()) {
        if (progress) progress->complete_items();
        co_return ok();
    }
    std::string lines;
    for (const auto& l : recent) lines += (lines.empty() ? "" : "\n") + l;
    // The streams get labels only when both have text; a single one is shown as it is.
    std::string details;
    if (err_text.empty()) details = lines;
    else if (lines.empty()) details = err_text;
    else details = "stderr:\n" + err_text + "\n\nstdout (last lines):\n" + lines;
    co_return Error::msg("Installer exited with code " + exit_code_text(*status) + ".\n" + details);
}

// Runs `body` on `child` unless the token is cancelled first; then the child and what it started are killed.
rt::Task<Result<void>> cancellable(std::unique_ptr<ChildProcess>& child, rt::Task<Result<void>> body,
                                   const rt::CancellationToken& cancel) {
    // `body` works on the same child, so the child stays owned by the caller and must not be reset
    // before this race is decided.
    auto outcome = co_await rt::race(std::move(body), cancel.cancelled());
    // Index 0 means the body ended first, and its result is passed on, good or bad. Otherwise the
    // process is killed and then waited for, so the caller goes on to its file cleanup only after
    // that wait.
    if (outcome.index() == 0) co_return std::move(std::get<0>(outcome));
    (void)child->kill();
    (void)co_await child->wait();
    co_return CancelledError{};
}

rt::Task<Result<LaunchConfig>> install_fabric(AppHandle app, ModloaderInstall in) {
    const fs::path data_dir = in.server_root / "server";
    report(in.progress, 0, 2);
    const std::string list_url = in.hosts.fabric_meta + "/v2/versions/installer";
    auto list = co_await fetch_list<FabricInstallerVersion>(app, list_url, "Fabric");
    if (!list.ok()) co_return std::move(list).error().context("Failed to determine Fabric installer version");
    // The first entry is the fallback when none is marked stable; otherwise the first stable one
    // is used. The pointer refers into `list`, which has to live until the URL is built.
    const FabricInstallerVersion* chosen = &list->front();
    for (const auto& v : *list)
        if (v.stable.value_or(false)) {
            chosen = &v;
            break;
        }
    // The order is game version, loader version, installer version, as in
    // loader/1.20.1/0.15.0/1.0.0/server/jar.
    const std::string url = in.hosts.fabric_meta + "/v2/versions/loader/" + in.game_version + "/" + in.version + "/" +
                            chosen->version + "/server/jar";
    TLOG_INFO(kInstallLog, "Downloading Fabric server jar from {}", url);
    // The launcher is generated per request: no checksum exists for it.
    auto fetched = co_await fetch_file(app, url, data_dir / "fabric-server-launch.jar", std::nullopt, in.cancel);
    if (!fetched.ok()) co_return std::move(fetched).error().context("Failed to download Fabric server jar");
    report(in.progress, 1, 2);
    CO_TRY_VOID(co_await create_mods_dir(data_dir));
    report(in.progress, 2, 2);
    TLOG_INFO(kInstallLog, "Fabric server jar installed successfully");
    LaunchConfig config;
    config.jar_path = "fabric-server-launch.jar";
    co_return config;
}

rt::Task<Result<LaunchConfig>> install_quilt(AppHandle app, ModloaderInstall in) {
    const fs::path data_dir = in.server_root / "server";
    report(in.progress, 0, 2);
    const std::string list_url = in.hosts.quilt_meta + "/v3/versions/installer";
    auto list = co_await fetch_list<QuiltInstaller>(app, list_url, "Quilt");
    if (!list.ok()) co_return std::move(list).error().context("Failed to determine Quilt installer version");
    // The list's own order decides which installer is used; fetch_list has made sure there is a
    // first one.
    const QuiltInstaller installer = list->front();
    TLOG_INFO(kInstallLog, "Downloading Quilt installer {} from {}", installer.version, installer.url);
    const fs::path installer_path = data_dir / "quilt-installer.jar";
    CO_TRY_VOID(co_await fetch_installer(app, installer.url, installer_path, in.cancel, "Quilt installer"));
    report(in.progress, 1, 2);
    TLOG_INFO(kInstallLog, "Running Quilt installer...");

    ChildProcess::Options options;
    // Lets the jar be named without a path. The install directory is passed as an absolute path,
    // since a relative one would be resolved from here and not from the service's directory.
    options.cwd = data_dir;
    // The group of its own is what lets a cancel also reach processes the installer has started.
    options.group = ChildProcess::Group::Own;
    auto spawned = ChildProcess::spawn(rt::executor(), in.java,
                                       {"-jar", "quilt-installer.jar", "install", "server", in.game_version, in.version,
                                        "--install-dir=" + fs::absolute(data_dir).string()},
                                       options);
    if (!spawned.ok()) co_return std::move(spawned).error().context("Failed to run Quilt installer");
    auto child = std::move(spawned).value();
    // Filled in by `body` through a reference, because cancellable() returns no value beyond
    // success or failure. It is set whenever `ran` is a success, so the dereference below is
    // valid.
    std::optional<ChildProcess::Captured> captured;
    auto body = [](ChildProcess& c, std::optional<ChildProcess::Captured>& into) -> rt::Task<Result<void>> {
        auto got = co_await c.capture(16u << 20);
        if (!got.ok()) co_return std::move(got).error().context("Failed to run Quilt installer");
        into = std::move(got).value();
        co_return ok();
    };
    auto ran = co_await cancellable(child, body(*child, captured), in.cancel);
    // The child is released and the jar removed before `ran` is examined, so this also happens
    // after a failure or a cancel.
    child.reset();
    remove_quietly(data_dir / "quilt-installer.jar");
    CO_TRY_VOID(std::move(ran));
    // A successful capture says only that the output was collected; whether the installer did its
    // work is judged here.
    if (!captured->status.success())
        co_return Error::msg("Quilt installer exited with code " + exit_code_text(captured->status) + ".\nstdout:\n" +
                             captured->out + "\nstderr:\n" + captured->err);
    // Exit code 0 is not enough: the returned configuration names this jar, so it has to be there.
    if (!exists_blocking(data_dir / "quilt-server-launch.jar"))
        co_return Error::msg("Quilt installer did not produce quilt-server-launch.jar in " + fs::absolute(data_dir).string());
    CO_TRY_VOID(co_await create_mods_dir(data_dir));
    report(in.progress, 2, 2);
    TLOG_INFO(kInstallLog, "Quilt server installed successfully");
    LaunchConfig config;
    config.jar_path = "quilt-server-launch.jar";
    co_return config;
}

// The launch configuration an installer's argument file gives, if one was left.
rt::Task<Result<std::optional<LaunchConfig>>> config_from_args_file(fs::path data_dir, std::string version) {
    auto blocking_job2 = [data_dir, version]() -> Result<std::optional<LaunchConfig>> {
        auto file = find_args_file(data_dir, version);
        // No arguments file is a normal outcome and lets the caller fall back; one that is there
        // but cannot be read is an error.
        if (!file) return std::optional<LaunchConfig>{};
        auto text = TRY(read_file_blocking(*file));
        return std::optional<LaunchConfig>(parse_forge_args(text));
    };
    co_return co_await rt::spawn_blocking(std::move(blocking_job2));
}

rt::Task<Result<LaunchConfig>> install_forge_like(AppHandle app, ModloaderInstall in, bool neoforge) {
    const fs::path data_dir = in.server_root / "server";
    const std::string name = neoforge ? "NeoForge" : "Forge";
    std::string full = in.version;
    // Forge versions carry the game version in front: 47.2.0 for 1.20.1 becomes 1.20.1-47.2.0, and
    // one that has the prefix stays as it is. The dash in the test keeps game version 1.2 from
    // matching 1.20-something.
    if (!neoforge && !in.version.starts_with(in.game_version + "-")) full = in.game_version + "-" + in.version;
    const std::string installer = neoforge ? "neoforge-installer.jar" : "forge-installer.jar";
    // The full version appears twice, as the directory and in the file name:
    // forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar.
    const std::string url =
        neoforge ? in.hosts.neoforge_maven + "/releases/net/neoforged/neoforge/" + full + "/neoforge-" + full + "-installer.jar"
                 : in.hosts.forge_maven + "/net/minecraftforge/forge/" + full + "/forge-" + full + "-installer.jar";
    TLOG_INFO(kInstallLog, "Downloading {} installer from {}", name, url);
    const fs::path installer_path = data_dir / installer;
    const std::string installer_name = name + " installer";
    CO_TRY_VOID(co_await fetch_installer(app, url, installer_path, in.cancel, installer_name));
    TLOG_INFO(kInstallLog, "Running {} installer...", name);
    // The installer is given by its bare file name, which works because the run starts in
    // data_dir.
    InstallerRun run{in.java, data_dir, installer, in.progress, in.cancel};
    CO_TRY_VOID(co_await run_installer_with_progress(std::move(run)));
    remove_quietly(data_dir / installer);
    if (!neoforge) remove_quietly(data_dir / (installer + ".log"));
    CO_TRY_VOID(co_await create_mods_dir(data_dir));
    TLOG_INFO(kInstallLog, "{} server installed successfully", name);

    // An arguments file takes precedence. It is looked up with the full version, so for Forge the
    // game version prefix is part of the search.
    CO_TRY(auto from_args, co_await config_from_args_file(data_dir, full));
    if (from_args) co_return std::move(*from_args);
    LaunchConfig config;
    if (!neoforge) {
        auto blocking_job3 = [data_dir]() -> std::optional<std::string> {
            std::error_code ec;
            // Takes forge-1.12.2.jar but not forge-1.12.2-installer.jar. The first match wins, in
            // a directory order that is not specified, and a read error ends the search as if
            // nothing had been found.
            for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string n = it->path().filename().string();
                if (n.starts_with("forge-") && n.ends_with(".jar") && n.find("installer") == std::string::npos) return n;
            }
            return std::nullopt;
        };
        auto jar = co_await rt::spawn_blocking(std::move(blocking_job3));
        config.jar_path = jar;
    }
    co_return config;
}

}  // namespace

// Filled by position, so the order here must follow the members of LoaderHosts.
LoaderHosts LoaderHosts::from(const app::OutsideServices& services) {
    return {services.fabric_meta_base, services.quilt_meta_base, services.forge_maven_base,
            services.neoforge_maven_base};
}

// Looks at the error's type, so its text can change freely.
bool is_cancelled(const Error& error) { return error.is<CancelledError>(); }

rt::Task<Result<void>> run_installer_with_progress(InstallerRun run) {
    // The same starting total as in installer_output, so the bar keeps its scale when the first
    // step is counted.
    report(run.progress, 0, 50);
    ChildProcess::Options options;
    options.cwd = run.cwd;
    options.group = ChildProcess::Group::Own;
    auto spawned = ChildProcess::spawn(rt::executor(), run.java, {"-jar", run.installer, "--installServer"}, options);
    if (!spawned.ok()) co_return std::move(spawned).error().context("Failed to spawn installer");
    auto child = std::move(spawned).value();
    // `run` and `child` live in this frame, so the token, the progress and the process outlast the
    // task that borrows them.
    auto result = co_await cancellable(child, installer_output(*child, run.progress), run.cancel);
    child.reset();
    co_return result;
}

rt::Task<Result<std::string>> installer_java(AppHandle app, std::string game_version,
                                             std::optional<std::string> loader, rt::CancellationToken cancel) {
    auto choosing = java::find_java_for_server_version(app->java_manager(app), std::move(game_version), std::move(loader));
    // Finding a suitable Java can take a while, so it is raced against the token too. A cancel
    // here gives the same error as one during the installer run.
    auto outcome = co_await rt::race(std::move(choosing), cancel.cancelled());
    if (outcome.index() == 1) co_return CancelledError{};
    co_return std::move(std::get<0>(outcome));
}

rt::Task<Result<LaunchConfig>> install_modloader(AppHandle app, ModloaderInstall install) {
    // Taken from the app's configured services, replacing whatever hosts the caller passed in.
    install.hosts = LoaderHosts::from(app->web_clients->config().services);
    // Loader names are matched exactly, in lowercase; another spelling ends in the error below
    // before anything is downloaded.
    if (install.loader == "fabric") co_return co_await install_fabric(std::move(app), std::move(install));
    if (install.loader == "quilt") co_return co_await install_quilt(std::move(app), std::move(install));
    if (install.loader == "forge") co_return co_await install_forge_like(std::move(app), std::move(install), false);
    if (install.loader == "neoforge") co_return co_await install_forge_like(std::move(app), std::move(install), true);
    co_return Error::msg("Unsupported modloader type: " + install.loader);
}

}  // namespace tarnel::server
