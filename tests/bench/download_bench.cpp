// Downloads one file with the setup's download engine, natively, and prints
// how long it took and the process's peak resident memory:
//   download_bench --url URL --connections N --ca CA_FILE --out PATH [--keep 1]
// Output: one line "seconds=S bytes=B peak_rss_kib=K", or "error=MESSAGE".
// The downloaded file is deleted unless --keep 1 asks to leave it for a check.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/download.h"
#include "pipeline/setup_state.h"
#include "platform/files.h"

int main(int argc, char** argv)
{
    std::string url, ca_file, out = "/tmp/corvane-bench.bin";
    bool keep = false;
    uint64_t connections = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--url") url = argv[i + 1];
        else if (option == "--connections") connections = std::strtoull(argv[i + 1], nullptr, 10);
        else if (option == "--ca") ca_file = argv[i + 1];
        else if (option == "--out") out = argv[i + 1];
        else if (option == "--keep") keep = std::string(argv[i + 1]) == "1";
    }

    corvane::HttpSettings settings;
    settings.ca_file = ca_file;
    const corvane::Result<corvane::HttpClient> client = corvane::build_http_client(settings);
    if (!client.ok()) {
        std::printf("error=%s\n", client.message().c_str());
        return 1;
    }
    const auto state = corvane::new_setup_state();
    const corvane::Path destination(out);
    const auto started = std::chrono::steady_clock::now();
    const corvane::Result<corvane::Downloaded> downloaded = corvane::download_installer(
        client.value(), url, {destination}, corvane::download_progress(*state), connections);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const uint64_t bytes = corvane::platform::file_size(destination).value_or(0);
    if (!keep)
        (void)corvane::platform::delete_file(destination);
    if (!downloaded.ok()) {
        std::printf("error=%s\n", downloaded.message().c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f bytes=%llu peak_rss_kib=%ld\n", seconds, static_cast<unsigned long long>(bytes),
                usage.ru_maxrss);
    return 0;
}
