#include "map/cluster_query.h"

#include <algorithm>

#include "map/block_scale.h"
#include "map/cluster_chain.h"
#include "map/drive_tree.h"
#include "map/keyboard.h"
#include "map/map_view.h"
#include "pc/graphics.h"

namespace {

constexpr std::string_view kEllipsis = "...";

// `text`, or as much of its end as fits in `maxWidth` pixels behind a leading "..." (without
// it when not even the dots fit).
std::string FitFromLeft(const Graphics& g, std::string_view text, int maxWidth) {
  if (g.TextWidth(text) <= maxWidth) return std::string(text);
  for (size_t drop = 1; drop <= text.size(); ++drop) {
    std::string shortened(kEllipsis);
    shortened += text.substr(drop);
    if (g.TextWidth(shortened) <= maxWidth) return shortened;
  }
  for (size_t drop = 1; drop <= text.size(); ++drop) {
    if (g.TextWidth(text.substr(drop)) <= maxWidth) return std::string(text.substr(drop));
  }
  return std::string();
}

// The widest box that stays on the screen: left = (maxX - w) div 2 is still 0 for a text as
// wide as the screen.
int ScreenWidth(const Graphics& g) {
  return g.GetMaxX() + 1;
}

}  // namespace

void ShowMessageBox(Graphics& g, MessageBox& box, std::string_view text) {
  HideMessageBox(g, box);
  const std::string shown = FitFromLeft(g, text, ScreenWidth(g));
  const int32_t w = g.TextWidth(shown);
  const int32_t h = g.TextHeight(shown);
  const int32_t maxX = g.GetMaxX();
  const int32_t maxY = g.GetMaxY();
  box.left = static_cast<int16_t>((maxX - w) / 2);
  box.top = static_cast<int16_t>((maxY - h) / 2 - 2);
  box.right = static_cast<int16_t>((maxX + w) / 2);
  box.bottom = static_cast<int16_t>((maxY + h) / 2);

  std::vector<uint8_t> saved;
  g.GetImage(box.left, box.top, box.right, box.bottom, &saved);
  box.saved = std::move(saved);

  g.SetFillStyle(kSolidFill, 0);
  g.Bar(box.left, box.top, box.right, box.bottom);
  g.MoveTo(maxX / 2, maxY / 2);
  g.OutText(shown);
}

void HideMessageBox(Graphics& g, MessageBox& box) {
  if (!box.saved) return;
  g.PutImage(box.left, box.top, *box.saved, kCopyPut);
  box.saved.reset();
}

uint32_t BoxedCluster(const MapView& view) {
  // A block size below 1 never comes from the main loop; it must still not divide by zero.
  const int64_t blockWidth = view.blockWidth > 0 ? view.blockWidth : 1;
  const int64_t blockHeight = view.blockHeight > 0 ? view.blockHeight : 1;
  const int64_t n = int64_t{view.firstCluster} + view.boxX / blockWidth +
                    (int64_t{view.boxY} * view.columns) / blockHeight;
  return static_cast<uint32_t>(n);
}

uint32_t BoxedBlockFirst(const MapView& view) {
  const int64_t blockWidth = view.blockWidth > 0 ? view.blockWidth : 1;
  const int64_t blockHeight = view.blockHeight > 0 ? view.blockHeight : 1;
  const int64_t block = view.boxX / blockWidth + (int64_t{view.boxY} / blockHeight) * view.columns;
  const int64_t n = int64_t{view.firstCluster} + block * view.clustersPerBlock;
  return static_cast<uint32_t>(std::min<int64_t>(n, 0xFFFFFFFF));
}

void QueryBoxedCluster(Machine& m, ViewerState& state, const MapView& view) {
  QueryBoxedCluster(m, state, view,
                    [](const AllocationTable& table, const FileTree& tree, uint32_t cluster) {
                      return FindOwner(table, tree, cluster);
                    });
}

void QueryBoxedCluster(Machine& m, ViewerState& state, const MapView& view,
                       const OwnerSearch& search) {
  Graphics& g = m.graphics;
  g.SetTextStyle(kDefaultFont, kHorizDir, 1);
  g.SetTextJustify(kCenterText, kCenterText);
  g.SetColor(g.GetMaxColor());

  const FatTable& fat = state.fat;
  // A block of k > 1 clusters answers for its range and for its first cluster in the state that
  // gave the block its colour.
  const uint32_t k = view.clustersPerBlock;
  const uint32_t first = k > 1 ? BoxedBlockFirst(view) : BoxedCluster(view);
  uint32_t n = first;
  bool shown = first <= fat.lastCluster && fat.Holds(first) && fat.IsShown(n);
  MessageBox box;
  std::string answer;
  if (first > fat.lastCluster || !fat.Holds(first)) {
    answer = "Beyond FAT";
  } else {
    if (k > 1) {
      const uint32_t last = std::min<uint32_t>(first + (k - 1), fat.lastCluster);
      const BlockLook look = LookOfBlock(
          first, k, last, [&](uint32_t c) { return StateOf(fat, c); },
          [&](uint32_t c) { return fat.IsShown(c); });
      n = look.cluster;
      shown = look.state != ClusterState::NotShown;
      answer = std::to_string(first) + "-" + std::to_string(last) + ":  ";
    } else {
      answer = std::to_string(n) + ":  ";
    }
    if (!shown) {
      answer += "not shown";
    } else {
      switch (StateOf(fat, n)) {
        case ClusterState::Free:
          answer += "Free";
          if (state.deleted) {
            if (const std::optional<std::string> path = state.deleted->PathOf(n)) {
              const std::string deleted = " (deleted " + *path + ")";
              answer += FitFromLeft(g, deleted, ScreenWidth(g) - g.TextWidth(answer));
            }
          }
          break;
        case ClusterState::Reserved:
          answer += "Reserved";
          break;
        case ClusterState::Bad:
          answer += "Bad";
          break;
        default: {
          if (fat.lastCluster > kSearchBoxAbove) ShowMessageBox(g, box, "Searching...");
          const Owner owner = search(state.fat.table, state.tree, n);
          HideMessageBox(g, box);
          if (!owner.Found()) {
            answer += "Lost";
          } else {
            // Keep the number; a path too wide for the screen loses its start instead.
            const std::string path = owner.node == FileTree::kRoot
                                         ? std::string("\\")
                                         : ShownPath(state.tree, owner.node, state.longNames);
            answer += FitFromLeft(g, path, ScreenWidth(g) - g.TextWidth(answer));
          }
          break;
        }
      }
    }
  }

  ShowMessageBox(g, box, answer);
  const TimedKey result = m.keyboard.TimedWaitForKey(kAnswerSeconds);
  HideMessageBox(g, box);
  if (result.timedOut) return;
  // A click or the wheel closes the answer and acts on the map, as a key other than Enter and
  // Esc does.
  if (result.pointerRead) {
    m.keyboard.HandBackPointer(result.pointer);
    return;
  }
  if (!result.keyRead) return;
  const Key key = result.key;
  if (!key.extended && (key.code == kEnter || key.code == kEsc)) return;
  std::string handBack;
  if (key.extended) handBack.push_back('\0');
  handBack.push_back(static_cast<char>(key.code));
  m.keyboard.StuffKeys(handBack);
}
