// Names from the disk in the answers: 8.3 names of CP437 letters, with no long name, in long
// paths; file specifications typed in UTF-8; and the answers held to what a file specification
// names. Volumes made by mkfs.fat and mtools (code page 437) and laid out byte for byte, the
// answers checked against TSK's fls and against CP437 written out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "analysis/selection.h"
#include "fs/cp437.h"
#include "fs/text_utils.h"
#include "tests/e2e/program_runner.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_image.h"
#include "tests/map/loaded_tree.h"

namespace {

using nlohmann::json;

// The allocated entries of fls -r -p (no deleted one, marked "*"): their paths, "/" joined, as
// TSK writes them.
std::set<std::string> FlsPaths(const std::string& image) {
  const ToolResult listing = RunTool("fls -r -p " + ShellQuote(image));
  std::set<std::string> paths;
  if (listing.exitCode != 0) return paths;
  for (const std::string& line : SplitLines(listing.output)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.rfind("v/v", 0) == 0 || line.rfind("V/V", 0) == 0)
      continue;
    if (line.find("(Volume Label Entry)") != std::string::npos) continue;
    if (line.substr(0, tab).find('*') != std::string::npos) continue;
    paths.insert(line.substr(tab + 1));
  }
  return paths;
}

// TSK writes every byte of an 8.3 name outside printable ASCII as "^": the path with each
// character outside ASCII put so.
std::string AsTskWritesIt(const std::string& utf8) {
  std::string out;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else if ((byte & 0xC0) != 0x80) {
      out += '^';
    }
  }
  return out;
}

// The long path of every entry the files report lists, by its 8.3 path.
std::map<std::string, std::string> LongPaths(const json& files) {
  std::map<std::string, std::string> paths;
  for (const json& f : files) paths[f["path"]] = f["long_path"];
  return paths;
}

class DiskNamesTest : public ::testing::Test {
 protected:
  ProgramRun Run(const std::string& image, std::vector<std::string> args) {
    args.insert(args.begin(), {"--drive", "A=" + image});
    return RunZirore(args, dir_.Path());
  }
  json Json(const std::string& image, std::vector<std::string> args) {
    args.push_back("--json");
    const ProgramRun run = Run(image, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return json::parse(run.out, nullptr, false);
  }
  // An empty floppy of mkfs.fat, then mtools' commands on it (the tool and its arguments after
  // "-i IMAGE"), names given in UTF-8 and stored in CP437.
  std::string Mtools(const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& commands) {
    const std::string rc = (dir_.Path() / "mtoolsrc").string();
    const std::string image = (dir_.Path() / name).string();
    EXPECT_EQ(
        RunTool("printf 'DEFAULT_CODEPAGE=437\\nmtools_skip_check=1\\n' > " + ShellQuote(rc) +
                " && head -c 3000 /dev/zero > " + ShellQuote((dir_.Path() / "data").string()) +
                " && mkfs.fat -C -n NAMES " + ShellQuote(image) + " 1440")
            .exitCode,
        0);
    for (const auto& [tool, arguments] : commands) {
      const ToolResult r = RunTool("cd " + ShellQuote(dir_.Path().string()) +
                                   " && LC_ALL=C.UTF-8 MTOOLSRC=" + ShellQuote(rc) + " " + tool +
                                   " -i " + ShellQuote(image) + " " + arguments);
      EXPECT_EQ(r.exitCode, 0) << tool << " " << arguments << ": " << r.output;
    }
    return image;
  }

  ScratchDir dir_{"disk_names"};
};

// The CP437 characters of the bytes the cases use, written out by hand.
struct NameCase {
  const char* what;
  std::string stored;         // 8.3 name as stored
  std::string longName;       // what its long path shows
  const char* tsk = nullptr;  // how fls writes it where that is not AsTskWritesIt's form
};

TEST_F(DiskNamesTest, ShortNamesOfCp437LettersAreTheirCharactersInLongPaths) {
  // Each name a file of one cluster in the root, and one directory of such a name holding a
  // file, so that the paths below it carry its name too; FRAG.DAT is in two pieces.
  const NameCase cases[] = {
      {"AE, A ring", "\x92\x8F.TXT", "\u00C6\u00C5.TXT"},
      {"C cedilla, u umlaut, e acute", "\x80\x81\x82", "\u00C7\u00FC\u00E9"},
      {"cent, pound, Sigma", "\x9B\x9C\xE4.DAT", "\u00A2\u00A3\u03A3.DAT"},
      {"a house (7Fh)",
       "A\x7F"
       "B",
       "A\u2302B"},
      // TSK takes FFh for padding, as it takes blanks.
      {"y umlaut (98h) and FFh", "\x98Z.\xFF", "\u00FFZ.\u00A0", "^Z"},
      {"sigma (E5h) after the first byte", "X\xE5.TXT", "X\u03C3.TXT"},
      {"05h first: stands for E5h", "\x05OO.TXT", "\u03C3OO.TXT"},
      {"box drawing, block", "\xC9\xCD\xBB.\xDB", "\u2554\u2550\u2557.\u2588"},
  };
  FatImage image;
  const FatDir root = FatImage::Root();
  uint16_t cluster = 10;
  for (const NameCase& c : cases) {
    const size_t dot = c.stored.find('.');
    RawEntry e;
    e.name = c.stored.substr(0, dot);
    e.ext = dot == std::string::npos ? "" : c.stored.substr(dot + 1);
    e.startCluster = cluster;
    e.size = 100;
    image.AddEntry(root, e);
    image.Chain({cluster++});
  }
  const FatDir dir = image.MakeDir(root, "\x8E\x99\x9A", {40});
  image.MakeFile(dir, "FRAG.DAT", {41, 43}, kAttrArchive, 1024);
  const std::string path = dir_.WriteFile("bytes.img", std::move(image).TakeBytes());

  const json doc = Json(path, {"--report", "files,fragmented", "--owner", "10", "--owner", "43"});
  ASSERT_FALSE(doc.is_discarded());
  const std::map<std::string, std::string> longPaths = LongPaths(doc["files"]);
  const std::string dirName = "\u00C4\u00D6\u00DC";
  EXPECT_EQ(longPaths.at("\\" + dirName), dirName);
  EXPECT_EQ(longPaths.at("\\" + dirName + "\\FRAG.DAT"), dirName + "/FRAG.DAT");
  ASSERT_EQ(doc["fragmented"].size(), 1u);
  EXPECT_EQ(doc["fragmented"][0]["long_path"], dirName + "/FRAG.DAT");
  EXPECT_EQ(doc["owners"][1]["long_path"], dirName + "/FRAG.DAT");
  const ProgramRun text = Run(path, {"--report", "files"});
  for (size_t i = 0; i < std::size(cases); ++i) {
    const NameCase& c = cases[i];
    const auto it = std::find_if(doc["files"].begin(), doc["files"].end(),
                                 [&](const json& f) { return f["first_cluster"] == 10 + i; });
    ASSERT_NE(it, doc["files"].end()) << c.what;
    EXPECT_EQ((*it)["long_path"], c.longName) << c.what;
    EXPECT_NE(text.out.find("  " + c.longName + "\n"), std::string::npos) << c.what;
  }
  EXPECT_EQ(doc["owners"][0]["long_path"], cases[0].longName);
  EXPECT_NE(text.out.find("  " + dirName + "/FRAG.DAT\n"), std::string::npos) << text.out;
  const ProgramRun owner = Run(path, {"--owner", "43"});
  EXPECT_NE(owner.out.find("  " + dirName + "/FRAG.DAT\n"), std::string::npos) << owner.out;

  // TSK agrees but for what it writes as "^".
  if (!HaveTools({"fls"})) GTEST_SKIP() << "sleuthkit is not installed";
  std::set<std::string> ours;
  for (const json& f : doc["files"]) {
    const uint32_t first = f["first_cluster"];
    const bool own = first >= 10 && first < 10 + std::size(cases) && cases[first - 10].tsk;
    ours.insert(own ? cases[first - 10].tsk : AsTskWritesIt(f["long_path"]));
  }
  std::set<std::string> tsk = FlsPaths(path);
  EXPECT_EQ(ours, tsk);
}

TEST_F(DiskNamesTest, MtoolsNamesOfCp437LettersAndLongNamesBelowThem) {
  if (!HaveTools({"mkfs.fat", "mcopy", "mmd", "fls"})) GTEST_SKIP() << "tools missing";
  const std::string image = Mtools("mtools.img", {
                                                     {"mcopy", "data '::ÆÅ.TXT'"},
                                                     {"mcopy", "data '::¢£Σ.TXT'"},
                                                     {"mmd", "'::ÉTÉ'"},
                                                     {"mcopy", "data '::ÉTÉ/RÉSUMÉ.TXT'"},
                                                     {"mcopy", "data '::ÉTÉ/Résumé file.txt'"},
                                                     {"mmd", "'::ÉTÉ/Long Directory'"},
                                                     {"mcopy", "data '::ÉTÉ/Long Directory/Ñ.TXT'"},
                                                 });
  const json doc = Json(image, {"--report", "files"});
  ASSERT_FALSE(doc.is_discarded());
  std::set<std::string> ours;
  for (const json& f : doc["files"]) ours.insert(f["long_path"]);
  const std::string ete = "ÉTÉ";
  EXPECT_EQ(ours, (std::set<std::string>{"ÆÅ.TXT", "¢£Σ.TXT", ete, ete + "/RÉSUMÉ.TXT",
                                         ete + "/Résumé file.txt", ete + "/Long Directory",
                                         ete + "/Long Directory/Ñ.TXT"}));
  std::set<std::string> tskWritten;
  for (const std::string& p : ours) tskWritten.insert(AsTskWritesIt(p));
  // TSK writes long names in UTF-8 and an 8.3 name's bytes above 7Fh as "^".
  std::set<std::string> tsk;
  for (const std::string& p : FlsPaths(image)) tsk.insert(AsTskWritesIt(p));
  EXPECT_EQ(tskWritten, tsk);
}

// Every path the files report prints, typed back in UTF-8 as a file specification (the 8.3 path,
// and with --long-names the long one, "\" joined), names exactly that entry in the reports and in
// the picture; the same 8.3 path in CP437 bytes names the same clusters.
TEST_F(DiskNamesTest, EveryPrintedPathTypedBackNamesItsEntry) {
  if (!HaveTools({"mkfs.fat", "mcopy", "mmd"})) GTEST_SKIP() << "tools missing";
  const std::string image =
      Mtools("typed.img", {
                              {"mmd", "'::\u00C9T\u00C9'"},
                              {"mcopy", "data '::\u00C9T\u00C9/R\u00E9sum\u00E9 file.txt'"},
                              {"mcopy", "data '::\u00C9T\u00C9/\u00C6\u00C5.TXT'"},
                              {"mmd", "'::\u00C9T\u00C9/Long Directory'"},
                              {"mcopy", "data '::\u00C9T\u00C9/Long Directory/N\u00E4ive.txt'"},
                              {"mcopy", "data '::\u00C9T\u00C9/Long Directory/\u00D1\u00D1.TXT'"},
                              {"mcopy", "data '::Stra\u00DFe.txt'"},
                          });
  const json all = Json(image, {"--report", "files"});
  ASSERT_FALSE(all.is_discarded());
  ASSERT_EQ(all["files"].size(), 7u);
  for (const json& f : all["files"]) {
    const std::string path = f["path"];
    std::string longPath = "\\" + std::string(f["long_path"]);
    std::replace(longPath.begin(), longPath.end(), '/', '\\');
    const std::string cp437 = Utf8ToCp437(path);
    for (const auto& [fileSpec, longNames] : std::vector<std::pair<std::string, bool>>{
             {path, false}, {path, true}, {longPath, true}, {cp437, false}}) {
      std::vector<std::string> args = {fileSpec, "--report", "files"};
      if (longNames) args.push_back("--long-names");
      const json doc = Json(image, args);
      ASSERT_EQ(doc["files"].size(), 1u) << fileSpec;
      EXPECT_EQ(doc["files"][0]["path"], path) << fileSpec;
    }
    // The picture shows that entry's clusters alone, whichever way the path is typed.
    const std::string typed = (dir_.Path() / "typed.png").string();
    const std::string asBytes = (dir_.Path() / "bytes.png").string();
    ASSERT_EQ(Run(image, {"--long-names", longPath, "--export-map", typed}).exitCode, 0);
    ASSERT_EQ(Run(image, {cp437, "--export-map", asBytes}).exitCode, 0);
    EXPECT_EQ(ScratchDir::ReadFile(typed), ScratchDir::ReadFile(asBytes)) << path;
  }
  // Case: 8.3 names as DOS compares them (a-z alone); long names folded, "*" and "?" free.
  const std::pair<std::string, std::vector<std::string>> wildcards[] = {
      {"\\\u00C9T\u00C9\\r\u00E9sum\u00E9 FILE.TXT", {"\\\u00C9T\u00C9\\R\u00C9SUM\u00C9~1.TXT"}},
      {"\\\u00C9T\u00C9\\LONG DIRECTORY\\*\u00C4*", {"\\\u00C9T\u00C9\\LONGDI~1\\N\u00C4IVE.TXT"}},
      // \u00D1\u00D1.TXT has no long name: only DOS's comparison, in which \u00F1 is not \u00D1.
      {"\\\u00C9T\u00C9\\Long Directory\\\u00F1?.txt", {}},
      {"\\\u00C9T\u00C9\\Long Directory\\\u00D1?.*",
       {"\\\u00C9T\u00C9\\LONGDI~1\\\u00D1\u00D1.TXT"}},
      {"\\STRASSE.TXT", {}},  // simple folding: \u00DF is no "ss"
      {"\\STRA\u00DF?.*", {"\\STRA\u00DFE.TXT"}},
      {"\\*e.txt", {"\\STRA\u00DFE.TXT"}},
      {"\\\u00E9t\u00E9\\*.*", {}},      // a directory without a long name: DOS's comparison
      {"\\\u00C9T\u00C9\\\u65E5*", {}},  // a character CP437 lacks
  };
  for (const auto& [fileSpec, paths] : wildcards) {
    const json doc = Json(image, {"--long-names", fileSpec, "--report", "files"});
    std::vector<std::string> got;
    for (const json& f : doc["files"]) got.push_back(f["path"]);
    EXPECT_EQ(got, paths) << fileSpec;
  }
}

// DOS's 8.3 comparison, written out for the test: each field padded, "*" filling the rest of
// its field with "?", "?" matching any character or the blank.
bool DosMatches(const std::string& pattern, const std::string& name) {
  auto fields = [](const std::string& text) {
    const size_t dot = text.find('.');
    std::string base = text.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : text.substr(dot + 1);
    auto fill = [](std::string field, size_t width) {
      const size_t star = field.find('*');
      if (star != std::string::npos) field = field.substr(0, star) + std::string(width, '?');
      field.resize(width, ' ');
      return field.substr(0, width);
    };
    return fill(base, 8) + fill(ext, 3);
  };
  const std::string p = fields(pattern);
  const std::string n = fields(name);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

// The reports hold only what a file specification names, as the map's selection does and as fls's
// listing filtered by the file specification's directory and DOS's comparison does.
TEST_F(DiskNamesTest, TheEntryReportsHoldWhatTheSpecificationNames) {
  if (!HaveTools({"mkfs.fat", "mcopy", "mmd", "mdel", "fls"})) GTEST_SKIP() << "tools missing";
  const std::string image = Mtools("names.img", {
                                                    {"mmd", "::UTIL ::UTIL/SUB ::DOCS"},
                                                    {"mcopy", "data ::UTIL/F1A.DAT"},
                                                    {"mcopy", "data ::UTIL/F1B.DAT"},
                                                    {"mcopy", "data ::UTIL/F2.DAT"},
                                                    {"mcopy", "data ::UTIL/F1.TXT"},
                                                    {"mcopy", "data ::UTIL/SUB/F1C.DAT"},
                                                    {"mcopy", "data ::UTIL/SUB/OLD.DAT"},
                                                    {"mcopy", "data ::DOCS/F1D.DAT"},
                                                    {"mcopy", "data ::README"},
                                                });
  ASSERT_EQ(
      RunTool(std::string(kMtoolsEnv) + "mdel -i " + ShellQuote(image) + " ::UTIL/SUB/OLD.DAT")
          .exitCode,
      0);
  auto loaded = LoadTree(ScratchDir::ReadFile(image));
  ASSERT_TRUE(loaded->treeRead);
  const FileTree& tree = loaded->tree;
  const std::set<std::string> fls = FlsPaths(image);
  struct Case {
    std::string fileSpec;
    bool subdirectories;
    std::string directory;  // fls's form: "" the root
    std::string pattern;    // "" for the whole drive
  };
  const Case cases[] = {
      {"A:\\UTIL\\F1*.DAT", false, "UTIL", "F1*.DAT"},
      {"\\UTIL\\F1*.DAT", true, "UTIL", "F1*.DAT"},
      {"\\UTIL\\", false, "UTIL", "*.*"},
      {"\\UTIL", false, "", "UTIL"},  // the directory itself
      {"\\*.*", true, "", "*.*"},
      {"\\F?.*", true, "", "F?.*"},
      {"\\*", false, "", "*"},
      {"A:", false, "", ""},
      {"\\UTIL\\NOTHING.*", true, "UTIL", "NOTHING.*"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.fileSpec, "--report", "files,fragmented,deleted,lost,bad"};
    if (c.subdirectories) args.push_back("/S");
    const json doc = Json(image, args);
    ASSERT_FALSE(doc.is_discarded()) << c.fileSpec;
    std::set<std::string> reported;
    for (const json& f : doc["files"]) reported.insert(f["long_path"]);
    // The map's selection.
    std::set<std::string> selected;
    if (c.pattern.empty()) {
      for (uint32_t n = 1; n < tree.Size(); ++n) selected.insert(tree.LongPath(n));
    } else {
      const uint32_t directory = FindPath(tree, DirPart(c.fileSpec));
      ASSERT_NE(directory, kNoNode) << c.fileSpec;
      for (const uint32_t n : SelectBySpec(tree, directory, c.pattern, c.subdirectories))
        selected.insert(tree.LongPath(n));
    }
    // fls, filtered here.
    std::set<std::string> listed;
    for (const std::string& path : fls) {
      const size_t slash = path.rfind('/');
      const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
      const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      const bool inside =
          parent == c.directory ||
          (c.subdirectories && (c.directory.empty() || parent.rfind(c.directory + "/", 0) == 0));
      if (c.pattern.empty() || (inside && DosMatches(c.pattern, name))) listed.insert(path);
    }
    EXPECT_EQ(reported, selected) << c.fileSpec;
    EXPECT_EQ(reported, listed) << c.fileSpec;
    EXPECT_EQ(doc["fragmented"].size(), 0u) << c.fileSpec;
    // The deleted \UTIL\SUB\OLD.DAT is named where its directory and name are.
    const bool deletedNamed =
        c.pattern.empty() ||
        (c.subdirectories && c.directory == "UTIL" && DosMatches(c.pattern, "?LD.DAT")) ||
        (c.subdirectories && c.directory.empty() && DosMatches(c.pattern, "?LD.DAT"));
    EXPECT_EQ(doc["deleted"].size(), deletedNamed ? 1u : 0u) << c.fileSpec;
  }
}

}  // namespace
