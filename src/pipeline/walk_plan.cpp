/*
 * Lays out the walk: the branches with MODL 1 in order, each named node's solved-node index, and
 * the feeder stations whose node is a named node of the solved network, each with its feeder and
 * combination flags. The shared Columns hold what the column worker reads. The steps list, row by
 * row, the branch step records, the station step records and a single transformer pass.
 */
#include "pipeline/walk_plan.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "common/stations.hpp"

namespace zelk {

namespace {

template <typename Item>
int listed(const MatchLists<Item>& lists, int j) {
  // Owner j's items lie between first[j-1] and first[j], so the difference counts them; first {0,
  // 0, 2} gives owner 2 two items.
  return lists.first[static_cast<std::size_t>(j)] - lists.first[static_cast<std::size_t>(j - 1)];
}

}  // namespace

WalkPlan PlanWalk(const NetworkDescription& net, const MatchLists<BranchEndMatch>& branchAmps,
                  const MatchLists<BranchEndMatch>& branchSteps, const MatchLists<int> (&combinations)[2]) {
  WalkPlan plan;
  auto columns = std::make_shared<WalkPlan::Columns>();
  const int nidnod = net.NIDNOD.n();
  const int nlink = net.NLINK.n();
  for (int j = 1; j <= nlink; ++j) {
    // Only branches with MODL 1 become reported branches.
    if (net.MODL(j) != 1) continue;
    const int ends = listed(branchAmps, j);
    plan.branches.push_back({j, ends});
    branchAmps.forEach(j, [&](BranchEndMatch e) { columns->ends.push_back(e); });
    // Set once any reported branch has an end listed in BRANCH AMPS.
    plan.monitored = plan.monitored || ends != 0;
  }

  for (int k = 1; k <= nidnod; ++k) {
    const int m = net.MODN(k);
    // A node whose MODN lies outside 1 to NNODE is recorded as 0.
    columns->nodes.push_back(m >= 1 && m <= net.NNODE.n() ? m : 0);
  }
  columns->branches = plan.branches;

  // A station takes part in the walk when its node is a named node of the
  // solved network.
  const StationCounts counts = CountStations(net);
  const int nfdstn = counts.total();
  for (int k = 1; k <= nfdstn; ++k) {
    const int p = StationAt(net, counts, k).node;
    if (p < 1 || p > nidnod || net.MODN(p) < 1) continue;
    plan.stations.push_back(k);
    const bool combined = listed(combinations[0], k) != 0 || listed(combinations[1], k) != 0;
    // Named node p sits at index p-1; the feeder flag is true for the first nfeed stations.
    columns->stations.push_back({k, columns->nodes[static_cast<std::size_t>(p - 1)], k <= counts.nfeed, combined});
    columns->stationSlots = columns->stationSlots || combined || k <= counts.nfeed;
  }
  columns->combinations[0] = combinations[0];
  columns->combinations[1] = combinations[1];
  plan.columns = std::move(columns);

  const int nbranches = static_cast<int>(plan.branches.size());
  const int nstations = static_cast<int>(plan.stations.size());
  // The longest of nodes, branches and stations, plus one: 5 nodes, 3 branches and 2 stations give
  // 6.
  plan.rows = std::max({nidnod, nbranches, nstations}) + 1;
  // Row by row: the branch, the station, and after the first station the
  // transformer pass.
  for (int row = 1; row <= std::max(nbranches, nstations); ++row) {
    const std::size_t i = static_cast<std::size_t>(row - 1);
    if (row <= nbranches && listed(branchSteps, plan.branches[i].j) != 0)
      plan.steps.push_back({row, WalkPlan::kBranchSteps, plan.branches[i].j});
    if (row <= nstations) {
      plan.steps.push_back({row, WalkPlan::kStation, plan.stations[i]});
      // The transformer pass follows the first station's step record only, so without stations
      // there is none.
      if (row == 1) plan.steps.push_back({row, WalkPlan::kTransformers, 0});
    }
  }
  return plan;
}

}  // namespace zelk
