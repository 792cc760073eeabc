#include "dospc/terminal_kind.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dospc {

namespace {

bool names_utf8(const char* locale) {
  std::string l;
  for (const char* p = locale; *p; ++p)
    if (*p != '-' && *p != '_') l.push_back(char(std::tolower(uint8_t(*p))));
  return l.find("utf8") != std::string::npos;
}

}  // namespace

TerminalKind terminal_kind_of(const char* term, const char* lc_all, const char* lc_ctype, const char* lang) {
  TerminalKind k;
  k.sequences = term && *term && std::strcmp(term, "dumb") != 0;
  const char* locale = "";
  for (const char* v : {lc_all, lc_ctype, lang})
    if (v && *v) {
      locale = v;
      break;
    }
  k.utf8 = names_utf8(locale);
  return k;
}

TerminalKind terminal_kind() {
  return terminal_kind_of(std::getenv("TERM"), std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

}  // namespace dospc
