/*
 * Matches list items to the branches and feeder stations they name, once per run, then plans the
 * walk from those matches. Each branch and station closes its items with endOwner(), even when it
 * has none, so the entries stay in step with the owners' numbers.
 */
#include "pipeline/row_matches.hpp"

#include <string_view>

#include "common/helpers.hpp"
#include "common/numeric.hpp"
#include "common/stations.hpp"

namespace zelk {

namespace {

// Identifiers compare on their first four characters only; a shorter view is compared whole.
bool sameId(std::string_view a, std::string_view b) { return a.substr(0, 4) == b.substr(0, 4); }

}  // namespace

RowMatches BuildRowMatches(const NetworkDescription& net, const RunOptions& opt) {
  RowMatches m;
  const int nlink = net.NLINK.n();
  const int nbrst = opt.NBRST.n();
  const int ndbr = opt.NDBR.n();
  for (int j = 1; j <= nlink; ++j) {
    const std::string_view id = net.IDBRN(j).view();
    for (int b = 1; b <= nbrst; ++b) {
      const std::string_view end = opt.BRSTID(b).view();
      // The character at index 5 names the end, 'S' for start and 'E' for end; an item with any
      // other letter there is skipped.
      if (sameId(end, id) && (end[5] == 'S' || end[5] == 'E')) m.branchAmps.items.push_back({b, end[5] == 'S'});
    }
    m.branchAmps.endOwner();
    for (int e = 1; e <= ndbr; ++e) {
      const std::string_view end = opt.DBRID(e).view();
      // Every matching item is kept, whatever its letter; the flag is true only for 'S'.
      if (sameId(end, id)) m.branchSteps.items.push_back({e, end[5] == 'S'});
    }
    m.branchSteps.endOwner();
  }

  const StationCounts stations = CountStations(net);
  const int nfdstn = stations.total();
  const int ndfd = opt.NDFD.n();
  // Indexed by station number from 1, so slot 0 stays false.
  m.feederSteps.assign(static_cast<std::size_t>(nfdstn) + 1, false);
  for (int k = 1; k <= nfdstn; ++k) {
    const std::string_view id = StationAt(net, stations, k).id;
    for (int d = 1; d <= 2; ++d) {
      const int ncomb = opt.NFCMB(d).n();
      const auto& members = opt.FCMBID(d);
      for (int c = 1; c <= ncomb; ++c) {
        bool member = false;
        // Blank member slots are skipped, and the first matching slot of the three ends the
        // search.
        for (int e = 1; e <= 3 && !member; ++e) member = !members(c, e).isBlank() && sameId(members(c, e).view(), id);
        if (member) m.combinations[d - 1].items.push_back(c);
      }
      m.combinations[d - 1].endOwner();
    }
    // A nonzero FindId result marks the station as listed.
    m.feederSteps[static_cast<std::size_t>(k)] = FindId(id, opt.DFDID.first(MAXSTEPLIST), ndfd) != 0;
  }
  m.plan = PlanWalk(net, m.branchAmps, m.branchSteps, m.combinations);
  return m;
}

}  // namespace zelk
