// The text screen as rows.
#pragma once
#include <string>
#include <vector>

#include "dos/machine.h"

namespace tv4test {

// A screen dump's (Video::dump, --screen) rows as UTF-8, trailing spaces trimmed, without the
// cursor line and the empty rows at the end.
std::vector<std::string> screen_lines(const std::string& dump);
std::vector<std::string> screen_lines(const dospc::Machine& m);

}  // namespace tv4test
