#pragma once
// Which items of the BRANCH AMPS, BRANCH STEPS, FEEDER AMPS and FEEDER STEPS
// lists name each branch and feeder station, worked out once per run (before
// the first increment, when the network description and the run options are
// final) instead of comparing identifiers at every increment; with them,
// the plan of the walk (pipeline/walk_plan.hpp).

#include <vector>

#include "common/network.hpp"
#include "common/run_options.hpp"
#include "pipeline/walk_plan.hpp"

namespace zelk {

struct RowMatches {
  MatchLists<BranchEndMatch> branchAmps;   // BRSTID items naming an end ("/S" or "/E") of branch j
  MatchLists<BranchEndMatch> branchSteps;  // DBRID items naming branch j
  MatchLists<int> combinations[2];         // per direction: the combinations with station k as a member
  std::vector<bool> feederSteps;           // station k (from 1) is in DFDID
  WalkPlan plan;                           // the rows of the walk, from the network and these matches
};

// The list items naming each branch and feeder station, in list order, and
// the plan of the walk.
RowMatches BuildRowMatches(const NetworkDescription& net, const RunOptions& opt);

}  // namespace zelk
