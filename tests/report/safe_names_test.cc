// Names from the image made safe to create: a table of hostile names and what they become.

#include "report/safe_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SafeNames, HostileNamesStayOneComponentInsideTheirDirectory) {
  const struct {
    std::string name;
    std::string safe;
  } cases[] = {
      {"README.TXT", "README.TXT"},
      {"Long name file.dat", "Long name file.dat"},
      {"", "_"},
      {".", "_."},
      {"..", "_.."},
      {"...", "_..."},
      {"..a", "..a"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"/", "_"},
      {"a\\b", "a_b"},
      {std::string("a\x01"
                   "b\x1F"
                   "c\x7F",
                   6),
       "a_b_c_"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {std::string(255, 'x'), std::string(240, 'x')},
      // A cut falls before a character, never inside it.
      {std::string(239, 'x') + "\xC3\xA9", std::string(239, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SafeFileName(c.name), c.safe);
  }
  EXPECT_EQ(NumberedName("A.TXT", 2), "A.TXT~2");
}

}  // namespace
