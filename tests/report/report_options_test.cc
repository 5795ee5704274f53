/*
 * Checks how option pairs from the command line become a ReportOptions, and which message comes
 * back when they are refused. Most tests call ParseReportOptions directly with name and value
 * pairs, where a flag such as json has an empty value, and then look at the filled structure or
 * the error text. The launcher works one step earlier: ParseLauncherOptions, given
 * kReportOptionNames, pulls those pairs out of the raw arguments into addedOptions. One test
 * covers that step and another holds the help text to the same table of names. Error texts are
 * compared whole, so a change of wording in the parser has to be made here too.
 */
#include "report/report_options.h"
#include "shell/launcher.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Given = std::vector<std::pair<std::string, std::string>>;

// Kinds add up over repeated --report options, and a kind already taken is dropped without an
// error. Here the first option yields Lost and Summary, its second "lost" adds nothing, and the
// next option appends CrossLinks and Files.
TEST(ReportOptionsTest, KindsAreTakenOnceInTheOrderFirstAskedFor) {
  ReportOptions options;
  std::string error;
  ASSERT_TRUE(ParseReportOptions({{"report", "lost,summary,lost"}, {"report", "cross-links,files"}},
                                 &options, &error))
      << error;
  EXPECT_EQ(options.kinds, (std::vector<ReportKind>{ReportKind::Lost, ReportKind::Summary,
                                                    ReportKind::CrossLinks, ReportKind::Files}));
  EXPECT_TRUE(options.Any());
  EXPECT_FALSE(options.json);
}

// A round trip: the names are parsed to kinds and ReportKindName turns them back. It relies on the
// kinds keeping the order given. The loop puts a comma after each name, hence the one at the end
// of the expected string. The timeline cannot join this list, because it is refused beside another
// kind.
TEST(ReportOptionsTest, EveryKindHasItsName) {
  ReportOptions options;
  std::string error;
  ASSERT_TRUE(ParseReportOptions(
      {{"report", "summary,files,fragmented,lost,cross-links,bad,deleted"}}, &options, &error));
  std::string names;
  for (const ReportKind kind : options.kinds) names += std::string(ReportKindName(kind)) + ",";
  EXPECT_EQ(names, "summary,files,fragmented,lost,cross-links,bad,deleted,");
}

TEST(ReportOptionsTest, OwnerQueriesKeepTheirFormValueAndText) {
  ReportOptions options;
  std::string error;
  // The prefix picks the form: none for a cluster, s or S for a sector, @ for a byte offset. The
  // last query has more digits than the 20 of the largest 64-bit number, so a limit on length
  // instead of value would refuse it.
  ASSERT_TRUE(ParseReportOptions({{"owner", "2659"},
                                  {"owner", "s545"},
                                  {"owner", "S7"},
                                  {"owner", "@1048576"},
                                  {"owner", "18446744073709551615"},
                                  {"owner", "@0000000000000000000000512"},
                                  {"json", ""}},
                                 &options, &error))
      << error;
  // An ASSERT, since the lines below index the vector and would read past its end if a query were
  // missing.
  ASSERT_EQ(options.owners.size(), 6u);
  EXPECT_EQ(options.owners[0].form, OwnerQuery::Form::Cluster);
  EXPECT_EQ(options.owners[0].value, 2659u);
  EXPECT_EQ(options.owners[1].form, OwnerQuery::Form::Sector);
  EXPECT_EQ(options.owners[1].value, 545u);
  EXPECT_EQ(options.owners[2].form, OwnerQuery::Form::Sector);
  EXPECT_EQ(options.owners[3].form, OwnerQuery::Form::ImageOffset);
  EXPECT_EQ(options.owners[3].value, 1048576u);
  // The text keeps the query as typed, prefix included, while the value holds the number alone.
  EXPECT_EQ(options.owners[3].text, "@1048576");
  // The largest value accepted; one more is refused as too large in the table of errors below.
  EXPECT_EQ(options.owners[4].value, UINT64_MAX);
  // Leading zeros do not make a number larger.
  EXPECT_EQ(options.owners[5].value, 512u);
  EXPECT_TRUE(options.json);
}

TEST(ReportOptionsTest, HighlightKeysAreUpperCasedAndNeedTheExport) {
  ReportOptions options;
  std::string error;
  ASSERT_TRUE(
      ParseReportOptions({{"export-map", "map.png"}, {"highlight", "l m"}}, &options, &error))
      << error;
  // The space between the keys is dropped as well as the case raised: "l m" becomes "LM".
  EXPECT_EQ(options.highlightKeys, "LM");
  EXPECT_EQ(options.exportMap, "map.png");
  // A map export counts as something asked for even with no report or owner query.
  EXPECT_TRUE(options.Any());
}

TEST(ReportOptionsTest, NoOptionsAskForNothing) {
  ReportOptions options;
  std::string error;
  ASSERT_TRUE(ParseReportOptions({}, &options, &error));
  EXPECT_FALSE(options.Any());
}

// One message for each way of breaking the rule, so the cases below share it whether the timeline
// meets another kind, --owner or --json.
constexpr char kTimelineAlone[] =
    "zirore: --report timeline writes a body file alone to standard output: no other report, "
    "--owner, --json or --cat";

// The refused name is quoted exactly as given, so an empty name shows as '' and a trailing space
// stays visible.
std::string NoZone(const std::string& name) {
  return "zirore: --timezone: no time zone '" + name +
         "' in the system's zone database (an IANA name such as Europe/Berlin or UTC)";
}

// The names cover a plain one, two and three levels, a sign with a digit, and EST5EDT, which reads
// like a zone rule but is a name in the database. CET-1CEST, a rule with no such entry, is refused
// below. The zone is given before the report, so the order of the two must not matter.
TEST(ReportOptionsTest, TimeZonesAreTheDatabasesNames) {
  for (const char* name :
       {"UTC", "Europe/Berlin", "America/Argentina/Buenos_Aires", "Etc/GMT+5", "EST5EDT"}) {
    ReportOptions options;
    std::string error;
    EXPECT_TRUE(ParseReportOptions({{"timezone", name}, {"report", "timeline"}}, &options, &error))
        << name << ": " << error;
    EXPECT_EQ(options.timeZone.Name(), name);
    EXPECT_EQ(options.kinds, std::vector<ReportKind>{ReportKind::Timeline});
  }
  // Without --timezone the zone is UTC.
  ReportOptions plain;
  std::string error;
  ASSERT_TRUE(ParseReportOptions({{"report", "timeline"}}, &plain, &error));
  EXPECT_TRUE(plain.timeZone.IsUtc());
}

// Each case pairs the options with the exact message. The owner cases separate two refusals:
// 18446744073709551616 is one past the 64-bit maximum and so too large, while
// 99999999999999999999x is malformed although its digits alone would overflow. The parser
// therefore has to see the whole text before it may call a number too large.
TEST(ReportOptionsTest, UsageErrorsAreOneLineNamingTheOption) {
  const struct {
    Given given;
    std::string error;
  } cases[] = {
      {{{"report", "files,lots"}},
       "zirore: --report: unknown kind 'lots' (summary, files, fragmented, lost, cross-links, bad, "
       "deleted, damage, fat-copies, timeline)"},
      {{{"report", "files,"}},
       "zirore: --report: unknown kind '' (summary, files, fragmented, lost, cross-links, bad, "
       "deleted, damage, fat-copies, timeline)"},
      {{{"report", ""}},
       "zirore: --report: no kind given (summary, files, fragmented, lost, cross-links, bad, "
       "deleted, damage, fat-copies, timeline)"},
      {{{"owner", "x12"}},
       "zirore: --owner: expected N (a cluster), sN (a sector) or @N (a byte offset), got 'x12'"},
      {{{"owner", "@"}},
       "zirore: --owner: expected N (a cluster), sN (a sector) or @N (a byte offset), got '@'"},
      {{{"owner", "-1"}},
       "zirore: --owner: expected N (a cluster), sN (a sector) or @N (a byte offset), got '-1'"},
      // All digits, but past 64 bits: too large, not malformed.
      {{{"owner", "18446744073709551616"}},
       "zirore: --owner: '18446744073709551616' is too large (at most 18446744073709551615)"},
      {{{"owner", "s99999999999999999999999"}},
       "zirore: --owner: 's99999999999999999999999' is too large (at most 18446744073709551615)"},
      {{{"owner", "@000018446744073709551616"}},
       "zirore: --owner: '@000018446744073709551616' is too large (at most "
       "18446744073709551615)"},
      {{{"owner", "1844674407370955161x"}},
       "zirore: --owner: expected N (a cluster), sN (a sector) or @N (a byte offset), got "
       "'1844674407370955161x'"},
      {{{"owner", "99999999999999999999x"}},
       "zirore: --owner: expected N (a cluster), sN (a sector) or @N (a byte offset), got "
       "'99999999999999999999x'"},
      {{{"highlight", "L"}}, "zirore: --highlight works only with --export-map"},
      {{{"export-map", "a.png"}, {"highlight", "LQ"}},
       "zirore: --highlight: 'Q' is not a map key that chooses the shown clusters (A U F B D S H "
       "W G R L E M)"},
      {{{"json", ""}}, "zirore: --json needs --report or --owner"},
      {{{"json", ""}, {"export-map", "a.png"}}, "zirore: --json needs --report or --owner"},
      {{{"export-map", ""}}, "zirore: --export-map: no file given"},
      {{{"export-map", "a.png"}, {"export-map", "b.png"}}, "zirore: --export-map given twice"},
      {{{"cat", "A"}, {"cat", "B"}}, "zirore: --cat given twice"},
      {{{"cat", "A"}, {"report", "files"}},
       "zirore: --cat writes the file alone to standard output: no --report or --owner"},
      {{{"owner", "2"}, {"cat", "A"}},
       "zirore: --cat writes the file alone to standard output: no --report or --owner"},
      {{{"extract", ""}}, "zirore: --extract: no directory given"},
      {{{"extract-deleted", ""}}, "zirore: --extract-deleted: no directory given"},
      {{{"extract", "a"}, {"extract", "b"}}, "zirore: --extract given twice"},
      {{{"report", "timeline,files"}}, kTimelineAlone},
      {{{"report", "summary"}, {"report", "timeline"}}, kTimelineAlone},
      {{{"report", "timeline"}, {"owner", "2"}}, kTimelineAlone},
      {{{"report", "timeline"}, {"json", ""}}, kTimelineAlone},
      {{{"timezone", "Mars/Olympus_Mons"}}, NoZone("Mars/Olympus_Mons")},
      {{{"timezone", ""}}, NoZone("")},
      // Never a path outside the zone database, nor a rule written in the name.
      {{{"timezone", "../../../etc/passwd"}}, NoZone("../../../etc/passwd")},
      {{{"timezone", "/etc/localtime"}}, NoZone("/etc/localtime")},
      {{{"timezone", ":Europe/Berlin"}}, NoZone(":Europe/Berlin")},
      {{{"timezone", "Europe/../Europe/Berlin"}}, NoZone("Europe/../Europe/Berlin")},
      {{{"timezone", "Europe//Berlin"}}, NoZone("Europe//Berlin")},
      {{{"timezone", "CET-1CEST"}}, NoZone("CET-1CEST")},
      {{{"timezone", "Europe"}}, NoZone("Europe")},
      {{{"timezone", "Europe/Berlin "}}, NoZone("Europe/Berlin ")},
  };
  for (const auto& c : cases) {
    ReportOptions options;
    // Set beforehand as a marker: a parser that reset or overwrote the output before finding the
    // error would clear it in the cases without --json.
    options.json = true;
    std::string error;
    EXPECT_FALSE(ParseReportOptions(c.given, &options, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_TRUE(options.json) << "the output is left alone on an error";
  }
}

TEST(ReportOptionsTest, TheLauncherTakesTheReportOptionsOutWithTheirValues) {
  LaunchOptions launch;
  std::string error;
  // Both ways of giving a value are used, the next argument for --report and "=" for --owner,
  // while --json gets an empty one. The "--" ends the options and is itself dropped, so the
  // --owner after it reaches the program as a plain argument.
  ASSERT_TRUE(ParseLauncherOptions(
      {"--drive", "a.img", "--report", "files", "--json", "--owner=s5", "A:", "--", "--owner"},
      &launch, &error, kReportOptionNames))
      << error;
  EXPECT_EQ(launch.addedOptions, (Given{{"report", "files"}, {"json", ""}, {"owner", "s5"}}));
  EXPECT_EQ(launch.programArguments, (std::vector<std::string>{"A:", "--owner"}));

  EXPECT_FALSE(ParseLauncherOptions({"--json=yes"}, &launch, &error, kReportOptionNames));
  EXPECT_EQ(error, "zirore: option --json takes no value");
  EXPECT_FALSE(ParseLauncherOptions({"--report"}, &launch, &error, kReportOptionNames));
  EXPECT_EQ(error, "zirore: option --report needs a value (see zirore --help)");
  // The same arguments without the table of added names: the launcher does not know --report by
  // itself.
  EXPECT_FALSE(ParseLauncherOptions({"--report", "files"}, &launch, &error));
  EXPECT_EQ(error, "zirore: unknown option --report (see zirore --help)");
}

}  // namespace

namespace {

TEST(ReportOptionsTest, TheHelpNamesEveryReportOption) {
  const std::string help = LauncherHelpText();
  for (const AddedOption& option : kReportOptionNames) {
    // The space after the name keeps a longer option from standing in for a shorter one, as
    // --extract-deleted would for --extract.
    EXPECT_NE(help.find("--" + std::string(option.name) + " "), std::string::npos) << option.name;
  }
}

}  // namespace
