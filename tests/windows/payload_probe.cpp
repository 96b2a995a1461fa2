// A program that carries one form of embedded installer (or none) as its
// raw-data resource 1 and runs the embedded-installer copy on itself:
//   payload_probe_{form}.exe <installer path> <report path> [--cancelled]
// With --cancelled the run's record asks to stop before the copy starts.
// The report holds the outcome and the record's fields afterwards.
#include <string>

#include "pipeline/payload.h"
#include "platform/files.h"

int wmain(int argc, wchar_t** argv)
{
    using namespace corvane;
    if (argc < 3)
        return 2;
    SetupState state;
    state.cancel_requested.store(argc > 3 && std::wstring(argv[3]) == L"--cancelled");

    const Result<PayloadOutcome> outcome = extract_payload(state, Path(argv[1]));
    std::string report;
    if (!outcome.ok())
        report = "failure=" + outcome.message();
    else
        report = outcome.value() == PayloadOutcome::Extracted ? "outcome=Extracted" : "outcome=NoPayload";
    report += "\nphase=" + std::string(phase_name(state.current_phase())) +
              "\nfrom_payload=" + (state.from_payload.load() ? "true" : "false") +
              "\nbytes_total=" + std::to_string(state.bytes_total.load()) +
              "\nbytes_done=" + std::to_string(state.bytes_done.load()) + "\n";
    return platform::replace_file(Path(argv[2]), report) ? 0 : 1;
}
