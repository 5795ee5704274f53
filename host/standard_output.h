#pragma once

// Standard output is buffered, so a write that fails (a full disk, a failing device) may show
// only when the buffer is flushed as the process ends. Flushes it; false when anything written
// to it was lost, however long ago (the system's reason for an early failure is gone by then).
[[nodiscard]] bool FinishStandardOutput();

// True when standard output is a pipe whose reader has gone, as `| head` leaves it: output lost
// there is the reader's choice, not a fault to tell about.
[[nodiscard]] bool StandardOutputReaderGone();

// True when standard error is a terminal, where progress may be shown.
[[nodiscard]] bool StandardErrorIsTerminal();
