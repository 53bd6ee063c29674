#pragma once
// The option "maxLocalCpuCores" sets how many worker threads a local search starts (0: as many
// as the hardware has). Read at start-up and whenever the options are applied.

// Reads the option from the settings store (a text that is not a whole number reads as 0),
// holds it at 300 at most, so that a mistyped "100000" cannot start that many threads, passes
// it to the worker-thread override and returns what it passed.
int applyWorkerThreadOverride();
