#include "pipeline/pipeline.h"

#include <chrono>
#include <thread>

#include "base/contract.h"
#include "base/tasks.h"
#include "log/setup_log.h"
#include "net/download.h"
#include "net/manifest.h"
#include "pipeline/installed_app.h"
#include "pipeline/installer_run.h"
#include "pipeline/payload.h"
#include "pipeline/work_dir.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system.h"
#include "verify/verify_installer.h"

namespace corvane {
namespace {

// Holds the copied-out embedded installer and checks it against the bytes
// the program carries.
Result<HeldInstaller> hold_extracted_installer(const Path& installer)
{
    Result<HeldInstaller> opened = hold_installer(installer);
    if (!opened.ok())
        return opened.failure();
    if (Status same = check_extracted_installer(opened.value().file); !same.ok())
        return same.failure();
    return opened;
}

#ifdef CORVANE_TEST_HOOKS
// Tests only: waits while the file named by CORVANE_TEST_HOLD_BEFORE_INSTALL
// exists, so a test can try to swap the installer after its check.
void test_pause_before_install()
{
    const std::optional<std::string> gate = platform::environment_variable("CORVANE_TEST_HOLD_BEFORE_INSTALL");
    if (!gate || gate->empty())
        return;
    log_message("test hook: holding before the installer starts");
    for (int waited = 0; waited < 3000 && platform::is_existing_file(path_from_utf8(*gate)); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
#endif

// The update server's version endpoint: the build's. Tests only:
// CORVANE_TEST_VERSION_ENDPOINT replaces it, so that a test can serve the
// manifest from a web server on a port chosen at run time.
std::string version_endpoint()
{
#ifdef CORVANE_TEST_HOOKS
    const std::optional<std::string> endpoint = platform::environment_variable("CORVANE_TEST_VERSION_ENDPOINT");
    if (endpoint && !endpoint->empty())
        return *endpoint;
#endif
    return std::string(VERSION_ENDPOINT);
}

// Obtains the installer, checks it and holds it until it has started:
// copied from the setup program itself, or downloaded (from the --url
// address or the one the update server names) and verified. A failure once
// the installer's file may exist removes the work folder with it; one before
// that leaves the folder (it is still empty).
Result<HeldInstaller> obtain_installer(const std::optional<std::string>& url_override,
                                       const std::shared_ptr<SetupState>& state, uint64_t connections,
                                       const Path& work_dir, const HttpSettings& settings)
{
    const Path installer = work_dir / INSTALLER_FILE_NAME;
    // A failed result holds no handle: the installer is closed before its folder goes.
    const auto discard_work_dir = [&](const Failure& failure) -> Result<HeldInstaller> {
        remove_work_dir(work_dir);
        return failure;
    };

    if (!url_override) {
        const Result<PayloadOutcome> payload = extract_payload(*state, installer);
        if (!payload.ok())
            return discard_work_dir(payload.failure());
        if (payload.value() == PayloadOutcome::Extracted) {
            // The embedded installer is the program's own: no download, no signature check.
            Result<HeldInstaller> same = hold_extracted_installer(installer);
            if (!same.ok())
                return discard_work_dir(same.failure());
            return same;
        }
    }

    const Result<HttpClient> client = build_http_client(settings);
    if (!client.ok())
        return client.failure();
    std::string url;
    AnnouncedInstaller announced;
    std::optional<uint64_t> announced_size;
    if (url_override) {
        log_message("using --url override: " + *url_override);
        url = *url_override;
    } else {
        Result<ManifestEntry> fetched = fetch_installer_entry(client.value(), version_endpoint());
        if (!fetched.ok())
            return fetched.failure();
        url = std::move(fetched.value().url);
        announced = {std::move(fetched.value().sha256), std::move(fetched.value().version)};
        announced_size = fetched.value().size;
    }

    log_message("installer url: " + url);
    log_message("downloading to " + display_path(installer));
    set_phase(*state, Phase::Downloading);
    const Status downloaded =
        download_installer(client.value(), url, installer, download_progress(*state), connections, announced_size);
    if (!downloaded.ok())
        return discard_work_dir(downloaded.failure());
    Result<HeldInstaller> verified = hold_verified_installer(installer, announced);
    if (!verified.ok())
        return discard_work_dir(verified.failure());
    return verified;
}

// Runs the installer on a task of its own and waits for it without a limit.
Status install(const Path& installer, uint32_t pid)
{
    JoinHandle<Result<int32_t>> task = spawn_task([installer, pid] { return run_installer(installer, pid); });
    const Result<Result<int32_t>> finished = task.join();
    if (!finished.ok())
        return Failure{"Installer task crashed: " + finished.message()};
    if (!finished.value().ok())
        return Failure{"Could not start the installer: " + finished.value().message()};
    const int32_t code = finished.value().value();
    log_message("installer exited with " + installer_exit_status(code));
    if (code != 0)
        return Failure{installer_exit_failure(code)};
    return {};
}

// Starts the installed product; finding none, or failing to start it, only
// asks the user to open it by hand.
void launch_installed_app(SetupState& state)
{
    set_phase(state, Phase::Launching);
    const std::optional<InstalledApp> app = find_installed_app();
    if (!app) {
        log_message("no matching uninstall registry entry — cannot auto-launch");
        state.launch_manually.store(true);
        return;
    }
    if (const Status launched = launch_app(app->executable); !launched.ok()) {
        log_message("could not launch " + display_path(app->executable) + ": " + launched.message());
        state.launch_manually.store(true);
        return;
    }
    log_message("launched " + display_path(app->executable));
    std::this_thread::sleep_for(LAUNCH_SETTLE_TIME);
}

}  // namespace

Status run_pipeline(const RunOptions& options, const std::shared_ptr<SetupState>& state, uint64_t connections,
                    bool silent, const HttpSettings& settings)
{
    const uint32_t pid = platform::process_id();
    const Result<Path> work_dir = prepare_work_dir(pid);
    if (!work_dir.ok())
        return work_dir.failure();
    log_message("work dir: " + display_path(work_dir.value()));

    Result<HeldInstaller> obtained =
        obtain_installer(options.url_override, state, connections, work_dir.value(), settings);
    if (!obtained.ok())
        return obtained.failure();
    std::optional<HeldInstaller> held = std::move(obtained.value());
#ifdef CORVANE_TEST_HOOKS
    test_pause_before_install();
#endif

    const std::optional<InstalledApp> installed = find_installed_app();
    // A downloaded installer may come from a stale cache or a hostile mirror:
    // it must not put an older release over a newer one. The embedded one is
    // the program's own.
    if (!state->from_payload.load()) {
        log_message(version_line(held->product_version, installed));
        if (Status allowed = judge_installer_version(held->product_version, installed, options.allow_downgrade);
            !allowed.ok()) {
            held.reset();  // closed before its folder goes
            remove_work_dir(work_dir.value());
            return allowed;
        }
    }
    const bool upgrade = installed.has_value();
    state->is_upgrade.store(upgrade);
    log_message(upgrade ? "install kind: upgrade over an existing install" : "install kind: first install");
    set_phase(*state, Phase::Installing);
    // The installer is held until it has run: its process image is the file checked above.
    const Status ran = install(held->path, pid);
    held.reset();
    remove_work_dir(work_dir.value());
    if (!ran.ok())
        return ran;

    if (silent) {
        log_message("silent: skipping auto-launch");
        return {};
    }
    launch_installed_app(*state);
    return {};
}

void run_worker(const std::shared_ptr<SetupState>& state, const RunOptions& options)
{
    const Status outcome = run_pipeline(options, state, RUN_CONNECTIONS, false);
    if (outcome.ok())
        set_phase(*state, Phase::Done);
    else
        record_failure(*state, outcome.message());
}

void start_worker(std::shared_ptr<SetupState> state, RunOptions options)
{
    try {
        std::thread(run_worker, std::move(state), std::move(options)).detach();
    } catch (const std::exception& e) {
        fail_invariant(std::string("cannot start the setup worker thread: ") + e.what());
    }
}

}  // namespace corvane
