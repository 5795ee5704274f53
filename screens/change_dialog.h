#pragma once

#include <cstdint>

#include "map/viewer_state.h"

class LineEditor;
struct MapView;

// The P dialog: shows the current directory and the file specification in force, reads a new
// file name or drive with the console line editor, asks whether subdirectories are searched and
// (on the same drive) whether the disk is read again, then applies the answers: a re-read
// releases the FAT and the tree and loads the new drive, with a new block size and the map from
// cluster 0; the new file specification is stored and marked. An empty line changes nothing but the
// marking, which is applied again. `editor` keeps the line entered at the previous use, for
// Ctrl-D and Ctrl-F: the caller keeps one editor for the whole run.
//
// Returns true in graphics mode state.graphMode with the map drawn (the walkabout box is left
// to the caller). Returns false, still on the text screen, when the new drive could not be read
// ("Error reading FAT" or "Error reading directory" printed there and on standard error): the
// FAT and the tree are then released, and the caller ends the process with exit code 1. A line
// whose drive is no letter ("1:X") ends this way too. When the keys come to an end during the
// dialog it returns true at once, changing nothing, on the text screen.
bool ChangeDriveFileDialog(Machine& machine, ViewerState& state, MapView& view, LineEditor& editor);

// The block size after a re-read: the square root of (maxX + 1)(maxY + 1) / lastCluster,
// rounded half away from zero and clamped to 1..9; 9 when lastCluster is 0 (no clusters, as
// with an infinitely large quotient).
int16_t RereadBlockSize(int maxX, int maxY, uint32_t lastCluster);
