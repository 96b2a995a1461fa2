// How an HTTP status is shown: its number, a blank and its standard reason
// phrase ("206 Partial Content"), or "<unknown status code>" after the number
// for a code that is not registered.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

std::string status_text(uint16_t status);

}  // namespace corvane
