/*
 * Runs probe programs that each embed one form of payload, or none, and checks what the copying
 * leaves behind. A test makes a scratch folder, starts the probe for its form through run_probe,
 * and compares the report file, and mostly the log too, with whole expected texts. The probe is a
 * separate process, so its outcome and state come back only through files. The last test runs no
 * probe and looks into the product itself.
 */
#include <gtest/gtest.h>

#include "platform/system.h"
#include "support.h"

namespace corvane::testing {
namespace {

constexpr DWORD RUN_TIMEOUT_MS = 60000;

// The payload files the probes embed, made by CMake next to the tests.
std::wstring payload_source(const std::wstring& form)
{
    return module_dir() + L"payloads\\" + form + L".bin";
}

struct ProbeRun {
    std::string report;
    std::vector<std::string> log;
};

// Extra arguments go after the two paths because the probe looks for its flag in the third place.
// A failed copy still exits with 0 and is told in the report; the probe's own nonzero codes mean
// too few arguments or a report it could not write.
ProbeRun run_probe(const ScratchTemp& temp, const std::wstring& form, const std::wstring& installer,
              std::vector<std::wstring> extra = {})
{
    const std::wstring report = temp.dir.file(L"report.txt");
    std::vector<std::wstring> args = {installer, report};
    args.insert(args.end(), extra.begin(), extra.end());
    ChildProcess probe(module_dir() + L"payload_probe_" + form + L".exe", args);
    EXPECT_EQ(probe.wait(RUN_TIMEOUT_MS), 0u);
    return {read_file(report), log_texts(temp.log_path())};
}

// Keeps the probe's field order and closing newline, since the tests compare the report as one
// string.
std::string report(const std::string& outcome, const char* phase, bool from_payload, uint64_t total, uint64_t done)
{
    return outcome + "\nphase=" + phase + "\nfrom_payload=" + (from_payload ? "true" : "false") +
           "\nbytes_total=" + std::to_string(total) + "\nbytes_done=" + std::to_string(done) + "\n";
}

TEST(Payload, UnusableResourcesFallBackToDownloading)
{
    const struct {
        const wchar_t* form;
        const char* line;
    } cases[] = {
        {L"none", "payload: no embedded installer — running as the online setup"},
        {L"empty", "payload: resource present but empty — falling back to downloading"},
        {L"one-byte", "payload: embedded resource is not an executable — ignoring"},
        {L"not-mz", "payload: embedded resource is not an executable — ignoring"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow_text(c.form));
        ScratchTemp temp;
        const std::wstring installer = temp.dir.file(L"CorvaneSetup.exe");
        const ProbeRun run = run_probe(temp, c.form, installer);
        EXPECT_EQ(run.report, report("outcome=NoPayload", "Connecting", false, 0, 0));
        // The whole log is matched, so a phase change logged after the refusal would fail here
        // too.
        EXPECT_EQ(run.log, std::vector<std::string>{c.line});
        EXPECT_FALSE(file_exists(installer));
    }
}

TEST(Payload, EmbeddedInstallerIsCopiedOut)
{
    // 4 * 1024 * 1024 is 4194304; the second size, 4194305, leaves one byte over, which a copy of
    // whole chunks alone would lose.
    constexpr uint64_t CHUNK = 4 * 1024 * 1024;
    for (const auto& [form, size] : {std::pair{L"4mib", CHUNK}, std::pair{L"4mib-plus-1", CHUNK + 1}}) {
        SCOPED_TRACE(narrow_text(form));
        ScratchTemp temp;
        const std::wstring installer = temp.dir.file(L"CorvaneSetup.exe");
        write_file(installer, "an older file in the way");

        const ProbeRun run = run_probe(temp, form, installer);
        EXPECT_EQ(run.report, report("outcome=Extracted", "Extracting", true, size, size));
        const std::vector<std::string> expected = {"payload: " + std::to_string(size) + " bytes embedded",
                                                   "phase -> Extracting",
                                                   "payload extracted to " + narrow_text(installer)};
        EXPECT_EQ(run.log, expected);
        const std::string copied = read_file(installer);
        EXPECT_EQ(copied.size(), size);
        EXPECT_TRUE(copied == read_file(payload_source(form))) << "the copy differs from the embedded bytes";
    }
}

TEST(Payload, CancelBeforeTheFirstChunk)
{
    ScratchTemp temp;
    const std::wstring installer = temp.dir.file(L"CorvaneSetup.exe");
    const ProbeRun run = run_probe(temp, L"4mib-plus-1", installer, {L"--cancelled"});
    // The total is set and the phase has moved on before the cancel takes effect, while bytes_done
    // stays 0.
    EXPECT_EQ(run.report, report("failure=Cancelled.", "Extracting", true, 4194305, 0));
    EXPECT_EQ(run.log, (std::vector<std::string>{"payload: 4194305 bytes embedded", "phase -> Extracting"}));
    EXPECT_EQ(read_file(installer), "") << "created, then left for the work folder's removal";
}

TEST(Payload, InstallerFileCannotBeCreated)
{
    ScratchTemp temp;
    const ProbeRun run = run_probe(temp, L"4mib", temp.dir.file(L"missing-folder\\CorvaneSetup.exe"));
    // The parent folder does not exist, so Windows reports a missing path, not a missing file.
    EXPECT_EQ(run.report, report("failure=Could not create the installer file: " +
                                     platform::describe_os_error(ERROR_PATH_NOT_FOUND),
                                 "Extracting", true, 4194304, 0));
}

TEST(Payload, OnlineBuildCarriesNoEmbeddedInstaller)
{
    HMODULE product = LoadLibraryExW(product_exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // Must stop here on null: FindResourceW would then search the test program itself, and finding
    // nothing there would pass.
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(FindResourceW(product, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10)), nullptr);
    FreeLibrary(product);
}

}  // namespace
}  // namespace corvane::testing
