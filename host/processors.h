#pragma once

// How many processors this process may run on: those of its affinity mask (a run under taskset
// or a container's cpuset gets no more threads than it has processors), at least 1.
unsigned UsableProcessors();
