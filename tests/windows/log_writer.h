#pragma once

#include <string>

namespace corvane::testing {

// Logs `entries` entries from each of `threads` threads at once. Entry i of
// thread t reads "writer {tag} t{t} i{i} " followed by 40 + i % 97 x's, so
// a cut or merged entry is easy to spot.
void write_tagged_log_entries(const std::string& tag, int threads, int entries);

}  // namespace corvane::testing
