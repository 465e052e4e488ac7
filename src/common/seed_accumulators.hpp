#pragma once
// The start values of the accumulators before the increment loop.

namespace zelk {

struct RunState;

// The start values before the first increment, once the network description
// and the run options are final: the threshold times of every train slot;
// the extremes, their times and the RMS sums of the counted train slots,
// named nodes, branches and feeder stations (and the distance gone of each
// counted train slot); the RMS sample weight; and, when the transformer
// maxima are tracked (MINMAXON 1), those maxima.
void SeedAccumulators(RunState& st);

}  // namespace zelk
