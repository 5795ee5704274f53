#pragma once

struct MapView;
class Graphics;

// Toggles the walkabout box: the one-pixel outline just outside the block at (boxX, boxY),
// drawn by XOR in the maximum colour, so that a second call at the same place restores the
// pixels exactly and the block itself is never touched. Sides off the screen are clipped.
// Leaves the write mode at XOR and the line style solid.
void DrawBox(Graphics& g, const MapView& view);
