#include "host/processors.h"

// The page runs without threads: one reader.
unsigned UsableProcessors() {
  return 1;
}
