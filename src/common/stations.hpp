#pragma once
// The feeder stations: feeders, then motor alternators, SVCs and metering
// points, numbered 1 to NFDSTN in that order, each seen through its class.

#include <string_view>

#include "common/limits.hpp"
#include "common/network.hpp"
#include "common/numeric.hpp"

namespace zelk {

enum class StationKind { Feeder, MotorAlternator, Svc, Meter };

// The counts of the four classes, each limited to its table.
struct StationCounts {
  int nfeed = 0, nmota = 0, nstatv = 0, nmeter = 0;
  int total() const { return nfeed + nmota + nstatv + nmeter; }  // NFDSTN
};

inline StationCounts CountStations(const NetworkDescription& net) {
  return {ClipCount(net.NFEED, MAXFED), ClipCount(net.NMOTA, MAXMOTA), ClipCount(net.NSTATV, MAXSVC),
          ClipCount(net.NMETER, MAXMET)};
}

// Feeder station k (1 to NFDSTN) of its class.
struct Station {
  StationKind kind;
  int index;              // within the class
  std::string_view id;    // own identifier, 4 characters
  int node;               // position in the named-node table
  std::string_view word;  // class word of its ResultRecords
  std::string_view tag;   // tag of its FlowRecords
};

inline Station StationAt(const NetworkDescription& net, const StationCounts& n, int k) {
  if (k <= n.nfeed) return {StationKind::Feeder, k, net.IDFEED(k).view(), net.NODFED(k), "SUPPLYPT", "SP"};
  k -= n.nfeed;
  if (k <= n.nmota)
    return {StationKind::MotorAlternator, k, net.IDMOTA(k).view(), net.NODMA(k), "MOTORALT", "MA"};
  k -= n.nmota;
  if (k <= n.nstatv) return {StationKind::Svc, k, net.IDSTAT(k).view(), net.NODSVC(k), "SVC     ", "SV"};
  k -= n.nstatv;
  return {StationKind::Meter, k, net.IDMETER(k).view(), net.NODMET(k), "METERING", "MP"};
}

// The current of a station in this increment.
inline Complex StationCurrent(const IncrementValues& inc, const Station& s) {
  switch (s.kind) {
    case StationKind::Feeder: return inc.CFEED(s.index);
    case StationKind::MotorAlternator: return inc.CMOTA(s.index);
    case StationKind::Svc: return inc.CSVC(s.index);
    case StationKind::Meter: break;
  }
  return inc.CMETER(s.index);
}

}  // namespace zelk
