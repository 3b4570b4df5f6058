// What the recorded status lines say about one object: its error texts and its reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mftest {

// True when an error status of the object contains text.
bool error_seen(uint64_t object, const std::string& text);
// The object's reports that begin with head, in order.
std::vector<std::string> reports_of(uint64_t object, const char* head);

} // namespace mftest
