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

// One download of the installer: into the partial download, then into the
// work folder.
struct Download {
    const HttpClient& client;
    const std::string& url;
    const AnnouncedInstaller& announced;  // what the installer must be
    std::optional<uint64_t> announced_size;
    const DownloadTarget& partial;
    const Path& installer;
    SetupState& state;
    uint64_t connections;
};

// Downloads the installer, taking up what an earlier run left, and once it
// is complete moves it into the work folder, where it is checked and run:
// the partial download is over.
Result<Downloaded> download_into_work_dir(const Download& download)
{
    Result<Downloaded> downloaded =
        download_installer(download.client, download.url, download.partial, download_progress(download.state),
                           download.connections, download.announced_size);
    if (!downloaded.ok())
        return downloaded;
    if (Status moved = platform::move_file(download.partial.data, download.installer); !moved.ok())
        return Failure{"Could not move the downloaded installer into place: " + moved.message()};
    remove_partial_download(download.partial);
    log_message("download complete: " + display_path(download.installer));
    return downloaded;
}

// The downloaded installer, checked and held. A download that took up an
// earlier run's bytes may carry a byte damaged on the disk since: when it
// fails the check it is fetched once more from its first byte, and only that
// fresh download's check decides.
Result<HeldInstaller> download_checked_installer(const Download& download)
{
    const Result<Downloaded> downloaded = download_into_work_dir(download);
    if (!downloaded.ok())
        return downloaded.failure();
    Result<HeldInstaller> verified = hold_verified_installer(download.installer, download.announced);
    if (verified.ok() || downloaded.value().resumed == 0)
        return verified;
    log_message("verification failed on resumed bytes: downloading again");
    // The bar holds still (it never goes back) until the fresh bytes pass it.
    download.state.bytes_done.store(0);
    (void)platform::delete_file(download.installer);  // a move never replaces a file
    // The partial download's folder went with the damaged bytes.
    if (const Result<DownloadTarget> fresh = prepare_partial_download(download.installer.parent()); !fresh.ok())
        return fresh.failure();
    if (const Result<Downloaded> again = download_into_work_dir(download); !again.ok())
        return again.failure();
    return hold_verified_installer(download.installer, download.announced);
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

    const Result<DownloadTarget> partial = prepare_partial_download(work_dir);
    if (!partial.ok())
        return discard_work_dir(partial.failure());
    log_message("installer url: " + url);
    log_message("downloading to " + display_path(partial.value().data));
    set_phase(*state, Phase::Downloading);
    const Download download{client.value(), url, announced, announced_size, partial.value(), installer, *state,
                            connections};
    Result<HeldInstaller> verified = download_checked_installer(download);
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
