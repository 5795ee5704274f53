#pragma once

// Ends the process by `signal` as its default action would have, had the signal not been taken
// to wind the run down first: its parent sees the process killed by that signal (a shell's
// 128 + N), and a core where the action dumps one. Returns only when that action does not end
// the process.
void EndBySignal(int signal);
