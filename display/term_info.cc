#include "display/term_info.h"

// <term.h> defines macros named like ordinary words (columns, lines): it stays in this file.
#include <curses.h>
#include <term.h>

int TerminfoColors(const std::string& term) {
  if (term.empty()) return 0;
  int error = 0;
  TERMINAL* saved = cur_term;
  if (setupterm(term.c_str(), -1, &error) != OK) {
    set_curterm(saved);
    return 0;
  }
  const int colors = tigetnum(const_cast<char*>("colors"));
  del_curterm(set_curterm(saved));
  return colors > 0 ? colors : 0;
}
