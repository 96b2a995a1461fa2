// corvane-publish: turns a signed Corvane installer into the version manifest
// the setup reads, the way a release publishes one.
//
//   corvane-publish --installer <file> --url <https address> --trusted-publishers <pins>
//                   [--ca-file <pem>] [--out <manifest.json>]
//
// It refuses an installer that is not a Windows executable, is unsigned,
// whose signature does not verify against the roots of --ca-file (the
// system's bundle unless given), whose signer is not one of the trusted
// publishers (the setting the setup is built with, TRUSTED_PUBLISHERS), or
// that has no product version: one line on stderr and exit code 1. Else it
// writes the manifest (url, sha256, size, version) to --out (manifest.json
// unless given) and prints it. Exit code 2 for a command line it cannot use.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/path.h"
#include "base/sha256.h"
#include "base/text.h"
#include "net/manifest_writer.h"
#include "pe_file.h"
#include "platform/files.h"
#include "platform/system.h"
#include "signer.h"
#include "verify/trusted_publisher.h"

namespace corvane::publish {
namespace {

constexpr std::string_view USAGE =
    "usage: corvane-publish --installer <file> --url <https address> --trusted-publishers <pins>\n"
    "                       [--ca-file <pem>] [--out <manifest.json>]\n"
    "  <pins>: the setup's TRUSTED_PUBLISHERS setting (subject:CN=…, O=… or key-sha256:<hex>, separated by \";\","
    " or any)\n";
constexpr std::string_view SYSTEM_ROOTS = "/etc/ssl/certs/ca-certificates.crt";
constexpr std::string_view REFUSED = "; refusing to publish it";

// The pieces of `text` between the separators, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    for (size_t end; (end = text.find(separator)) != std::string_view::npos; text.remove_prefix(end + 1))
        pieces.push_back(text.substr(0, end));
    pieces.push_back(text);
    return pieces;
}

struct Options {
    std::string installer;
    std::string url;
    std::string trusted_publishers;
    std::string ca_file{SYSTEM_ROOTS};
    std::string out = "manifest.json";
};

std::optional<Options> read_options(int argc, char** argv)
{
    Options options;
    const std::pair<std::string_view, std::string*> names[] = {
        {"--installer", &options.installer},
        {"--url", &options.url},
        {"--trusted-publishers", &options.trusted_publishers},
        {"--ca-file", &options.ca_file},
        {"--out", &options.out},
    };
    for (int i = 1; i < argc; i += 2) {
        const auto named = std::ranges::find_if(names, [&](const auto& name) { return name.first == argv[i]; });
        if (named == std::end(names) || i + 1 == argc)
            return std::nullopt;
        *named->second = argv[i + 1];
    }
    if (options.installer.empty() || options.url.empty() || options.trusted_publishers.empty())
        return std::nullopt;
    return options;
}

// The pins of a TRUSTED_PUBLISHERS setting, or nullopt when one is not a pin.
// "any" alone gives no pins, and no pins means any signer whose signature
// verifies passes. Every other setting gives at least one pin, since an empty
// setting is refused earlier and an empty entry is not a pin.
std::optional<std::vector<std::string_view>> read_pins(std::string_view setting)
{
    std::vector<std::string_view> pins;
    if (setting == "any")
        return pins;
    for (const std::string_view pin : split(setting, ';')) {
        if (!is_valid_publisher_pin(pin))
            return std::nullopt;
        pins.push_back(pin);
    }
    return pins;
}

// Runs a program and gives its exit code (-1 when it could not run or did
// not exit) and its standard output and error together.
std::pair<int, std::string> run_and_capture(const std::vector<std::string>& command)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {-1, "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        std::vector<char*> arguments;
        for (const std::string& argument : command)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        std::perror(arguments[0]);
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, size_t(got));
    close(pipe_ends[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return {-1, output};
    return {WEXITSTATUS(status), output};
}

// What osslsigncode's report says failed, in a few words: the digest (the
// file changed after signing), the certificate chain, or the signature. Only
// the message digest's MISMATCH counts: osslsigncode 2.5 also marks a PE
// checksum that differs (which the signature does not cover) as MISMATCH.
std::string signature_failure(std::string_view report)
{
    for (const std::string_view line : split(report, '\n')) {
        if (line.starts_with("Calculated message digest") && line.find("MISMATCH") != std::string_view::npos)
            return "the file's digest is not the signed one: it was changed after signing";
    }
    for (const std::string_view line : split(report, '\n')) {
        const size_t error = line.find("Error: ");
        if (error != std::string_view::npos)
            return "the signer's certificate chain: " + std::string(line.substr(error + 7));
    }
    return "the signature value does not verify";
}

// Whether the signature of `bytes` holds: the file's digest is the signed
// one and the signer's chain leads to a root of `ca_file`. osslsigncode
// checks a private copy, so the bytes checked are the bytes published.
Status check_signature_holds(std::string_view bytes, const std::string& ca_file)
{
    Path::String copy = (platform::temp_dir() / "corvane-publish-XXXXXX").native();
    const int fd = mkstemp(copy.data());
    if (fd < 0)
        return Failure{"no temporary copy could be made"};
    close(fd);
    const Path copy_path(std::move(copy));
    if (!platform::replace_file(copy_path, bytes)) {
        (void)platform::delete_file(copy_path);
        return Failure{"no temporary copy could be written"};
    }
    const auto [code, report] =
        run_and_capture({"osslsigncode", "verify", "-CAfile", ca_file, "-in", copy_path.native()});
    (void)platform::delete_file(copy_path);
    if (code < 0 || code == 127)
        return Failure{"osslsigncode, which checks it, could not be run"};
    if (code != 0)
        return Failure{signature_failure(report)};
    return {};
}

// The manifest for the installer `bytes`, or why it cannot be published.
Result<Manifest> publishable_manifest(std::string_view bytes, const Options& options,
                                      std::span<const std::string_view> pins)
{
    const std::string& name = options.installer;
    const Result<PeFile> image = PeFile::read(bytes);
    if (!image.ok())
        return Failure{name + " is not a Windows executable (" + image.message() + ")"};
    const std::optional<std::string_view> signature = image.value().authenticode_signature();
    if (!signature)
        return Failure{name + " is not signed"};
    if (const Status holds = check_signature_holds(bytes, options.ca_file); !holds.ok())
        return Failure{"the signature of " + name + " does not hold against the roots of " + options.ca_file + " (" +
                       holds.message() + ")"};
    const Result<platform::SignerIdentity> signer = read_signer(*signature);
    if (!signer.ok())
        return Failure{"the signer of " + name + " cannot be read (" + signer.message() + ")"};
    if (!pins.empty() && match_trusted_publisher(signer.value(), pins) == PublisherMatch::None)
        return Failure{name + " is signed by \"" + subject_text(signer.value().subject) +
                       "\", who is not one of the trusted publishers"};
    const std::optional<Version> version = image.value().product_version();
    if (!version)
        return Failure{name + " has no product version (no version resource), which the setup checks"};
    return Manifest{true, {{options.url, sha256_hex(bytes), version_text(*version), bytes.size()}}};
}

int publish(const Options& options)
{
    if (!starts_with_ignoring_ascii_case(options.url, "https://")) {
        std::cerr << "corvane-publish: --url must be an https address (the setup downloads from no other), not "
                  << options.url << "\n";
        return 2;
    }
    const std::optional<std::vector<std::string_view>> pins = read_pins(options.trusted_publishers);
    if (!pins) {
        std::cerr << "corvane-publish: --trusted-publishers holds an entry that is not a publisher pin\n" << USAGE;
        return 2;
    }
    const std::optional<std::string> bytes = platform::read_whole_file(path_from_utf8(options.installer));
    if (!bytes) {
        std::cerr << "corvane-publish: " << options.installer << " cannot be read\n";
        return 1;
    }
    const Result<Manifest> manifest = publishable_manifest(*bytes, options, *pins);
    if (!manifest.ok()) {
        std::cerr << "corvane-publish: " << manifest.message() << REFUSED << "\n";
        return 1;
    }
    const std::string text = write_manifest(manifest.value());
    if (!platform::replace_file(path_from_utf8(options.out), text)) {
        std::cerr << "corvane-publish: " << options.out << " cannot be written\n";
        return 1;
    }
    std::cout << "corvane-publish: wrote " << options.out << ":\n" << text;
    return 0;
}

}  // namespace
}  // namespace corvane::publish

int main(int argc, char** argv)
{
    const std::optional<corvane::publish::Options> options = corvane::publish::read_options(argc, argv);
    if (!options) {
        std::cerr << corvane::publish::USAGE;
        return 2;
    }
    return corvane::publish::publish(*options);
}
