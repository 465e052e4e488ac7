#pragma once
// The plan of the row walk: in which row of an increment's walk each
// reported branch and each feeder station of the solved network falls, and
// what the walk of an increment that writes no rows does in its order. The
// network and the list matches are fixed for the run, so the plan is worked
// out once, with the list matches (BuildRowMatches), instead of by passing
// over every branch and station at every increment.

#include <memory>
#include <vector>

#include "common/network.hpp"

namespace zelk {

// A list item that names one end of a branch.
struct BranchEndMatch {
  int item;    // position in its list
  bool start;  // the start end ("/S"), else the end end
};

// Entries of one list per owner (branch j or station k, from 1): entries
// first[owner - 1] to first[owner] - 1 of `items`, in list order.
template <typename Item>
struct MatchLists {
  std::vector<int> first{0};
  std::vector<Item> items;

  // Closes the entries of the next owner.
  void endOwner() { first.push_back(static_cast<int>(items.size())); }
  template <typename F>
  void forEach(int owner, F f) const {
    const int end = first[static_cast<std::size_t>(owner)];
    for (int i = first[static_cast<std::size_t>(owner - 1)]; i < end; ++i) f(items[static_cast<std::size_t>(i)]);
  }
};

struct WalkPlan {
  // A reported branch (MODL 1): the branch of row i + 1 of the walk is
  // branches[i]; `ends` is the number of its monitored ends (BRANCH AMPS
  // items).
  struct Branch {
    int j;
    int ends;
  };
  // What the walk of an increment without rows does besides its node and
  // branch columns, in the order of the walk: the step records of a branch
  // that the BRANCH STEPS list names, a feeder station, the transformer pass.
  enum Does { kBranchSteps, kStation, kTransformers };
  struct Step {
    int row;   // of the walk, from 1
    Does does;
    int item;  // branch j (kBranchSteps), station k (kStation)
  };

  std::vector<Branch> branches;
  // A feeder station of the walk, as the column worker takes it: station
  // k, the electrical node of its named node (0 where the solved network
  // has none), whether it has FDSTORE slots (a feeder) and whether it is a
  // member of a combination of either direction.
  struct Station {
    int k;
    int node;
    bool feeder;
    bool combined;
  };
  // What the column worker reads of an increment's flows, in the walk's
  // order: the electrical node of each named node (nodes[k - 1] for node k,
  // 0 where it has none in the solved network), the reported branches, and
  // their monitored ends, branch by branch; the feeder stations (the
  // station of row i + 1 is stations[i]) and, per direction, the
  // combinations each station k is a member of. Shared, so that it lasts
  // while the worker reads it even where the plan is made again.
  struct Columns {
    std::vector<int> nodes;
    std::vector<Branch> branches;
    std::vector<BranchEndMatch> ends;
    std::vector<Station> stations;
    MatchLists<int> combinations[2];
    bool stationSlots = false;  // some station has a history slot (FDSTORE or FCMBSUM)
  };
  std::shared_ptr<const Columns> columns;
  std::vector<int> stations;  // the feeder stations on a named node of the solved network: row i + 1 takes stations[i]
  bool monitored = false;     // some reported branch has a monitored end
  std::vector<Step> steps;
  int rows = 1;  // one more than the longest of the three lists: the last row is blank
};

// The plan of the walk over `net`, with the BRANCH AMPS and BRANCH STEPS
// matches and the combinations of the list matches (BuildRowMatches).
WalkPlan PlanWalk(const NetworkDescription& net, const MatchLists<BranchEndMatch>& branchAmps,
                  const MatchLists<BranchEndMatch>& branchSteps, const MatchLists<int> (&combinations)[2]);

}  // namespace zelk
