#pragma once

// Whole-program runs for the shell's tests: the program built with the tests, headless, typing a
// key script in steps and snapping the screen after each step, as text or as a picture.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/font.h"
#include "tests/e2e/png_reader.h"
#include "tests/e2e/program_runner.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_image.h"

namespace shellrun {

// Keys to type (key script tokens, "" for none), then a snap of the screen the program shows
// when it next asks for a key.
struct Step {
  std::string keys;
  bool picture = false;  // true: the picture (.png); false: the text screen (.txt)
};

// What one snap caught. A snap that was never taken (the program had ended) has taken false.
struct Snap {
  bool taken = false;
  std::vector<std::string> rows;  // the 25 rows of the text screen, trailing blanks cut
  RgbImage picture;

  // Row 1 to 25; "" for an empty row.
  std::string Row(int row) const {
    const auto index = static_cast<size_t>(row - 1);
    return index < rows.size() ? rows[index] : std::string();
  }
};

struct ScriptRun {
  ProgramRun run;
  std::vector<Snap> snaps;  // one per step
};

// Runs the program headless with `args` (launcher options and program arguments), typing the
// steps in turn and then `lastKeys`, which must end the program.
inline ScriptRun RunScript(const std::vector<std::string>& args, const std::vector<Step>& steps,
                           const std::string& lastKeys, const std::filesystem::path& dir) {
  std::string script;
  std::vector<std::string> files;
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string file =
        (dir / ("step" + std::to_string(i) + (steps[i].picture ? ".png" : ".txt"))).string();
    std::filesystem::remove(file);
    files.push_back(file);
    if (!steps[i].keys.empty()) script += steps[i].keys + " ";
    script += "@snap=" + file + " ";
  }
  script += lastKeys;
  std::vector<std::string> all = {"--headless", "--keys", script};
  all.insert(all.end(), args.begin(), args.end());
  ScriptRun result;
  result.run = RunZirore(all, dir);
  for (size_t i = 0; i < files.size(); ++i) {
    Snap snap;
    snap.taken = std::filesystem::exists(files[i]);
    if (snap.taken && steps[i].picture) {
      std::string error;
      if (!ReadPngFile(files[i], &snap.picture, &error)) snap.taken = false;
    } else if (snap.taken) {
      const std::vector<uint8_t> bytes = ScratchDir::ReadFile(files[i]);
      snap.rows = SplitLines(std::string(bytes.begin(), bytes.end()));
    }
    result.snaps.push_back(std::move(snap));
  }
  return result;
}

// The text of the cluster query's message box, read back from a picture of a 16-colour screen
// with the 8 x 8 font: the longest run of glyphs in white centred on the middle of the screen,
// without the blanks around it. "" when no text is found.
inline std::string MessageBoxText(const RgbImage& picture) {
  constexpr uint32_t kWhite = 0xFFFFFF;
  std::vector<int> known(picture.pixels.size(), -2);
  auto decode = [&](int x, int y) -> int {
    for (unsigned character = 0x20; character < 0x7F; ++character) {
      const Glyph8x8& glyph = kFont8x8[character];
      bool same = true;
      for (int r = 0; r < 8 && same; ++r) {
        for (int c = 0; c < 8 && same; ++c) {
          const bool ink = ((glyph[static_cast<size_t>(r)] >> (7 - c)) & 1) != 0;
          same = (picture.At(x + c, y + r) == kWhite) == ink;
        }
      }
      if (same) return static_cast<int>(character);
    }
    return -1;
  };
  auto glyphAt = [&](int x, int y) -> int {
    if (x < 0 || y < 0 || x + 8 > picture.width || y + 8 > picture.height) return -1;
    int& cell =
        known[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)];
    if (cell == -2) cell = decode(x, y);
    return cell;
  };
  const int middleX = (picture.width - 1) / 2;
  const int middleY = (picture.height - 1) / 2;
  std::string best;
  for (int y = middleY - 8; y <= middleY; ++y) {
    for (int shift = -1; shift <= 1; ++shift) {
      for (int count = 1; count <= picture.width / 8; ++count) {
        const int left = middleX - 4 * count + shift;
        std::string text;
        for (int i = 0; i < count; ++i) {
          const int character = glyphAt(left + 8 * i, y);
          if (character < 0) {
            text.clear();
            break;
          }
          text.push_back(static_cast<char>(character));
        }
        const size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        text = text.substr(first, text.find_last_not_of(' ') - first + 1);
        if (text.size() > best.size()) best = text;
      }
    }
  }
  return best;
}

// A 1.44 MB floppy (last cluster 2,848; 70 columns of 9 x 9 blocks) with a small tree:
//   \COMMAND.COM on 2-4, \DOS on 10, \DOS\SORT.EXE on 20-21, \DOS\EDIT.COM on 25,
//   \DOS\UTIL on 30, \DOS\UTIL\SORT.EXE on 40, \README.TXT on 50;
// cluster 60 in use by no file (lost), cluster 65 bad, the rest free.
inline FatImage MakeTreeVolume() {
  FatImage image;
  image.MakeFile(FatImage::Root(), "COMMAND.COM", {2, 3, 4});
  const FatDir dos = image.MakeDir(FatImage::Root(), "DOS", {10});
  image.MakeFile(dos, "SORT.EXE", {20, 21});
  image.MakeFile(dos, "EDIT.COM", {25});
  const FatDir util = image.MakeDir(dos, "UTIL", {30});
  image.MakeFile(util, "SORT.EXE", {40});
  image.MakeFile(FatImage::Root(), "README.TXT", {50});
  image.SetEntry(60, image.EndOfChain());
  image.SetEntry(65, image.BadCluster());
  return image;
}

// Key script tokens that move the walkabout box `count` blocks in direction `key`.
inline std::string Moves(const std::string& key, int count) {
  return count > 0 ? Repeat(key, count) : std::string();
}

}  // namespace shellrun
