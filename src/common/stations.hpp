#pragma once
// The feeder stations: feeders, then motor alternators, SVCs and metering
// points, numbered 1 to NFDSTN in that order, each seen through its class.

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "common/helpers.hpp"
#include "common/limits.hpp"
#include "common/network.hpp"
#include "common/numeric.hpp"

namespace zelk {

enum class StationKind { Feeder, MotorAlternator, Svc, Meter };

// The classes in the order of the feeder-station numbering.
inline constexpr std::array<StationKind, 4> kStationNumbering{StationKind::Feeder, StationKind::MotorAlternator,
                                                              StationKind::Svc, StationKind::Meter};

// The counts of the four classes, each limited to its table.
struct StationCounts {
  int nfeed = 0, nmota = 0, nstatv = 0, nmeter = 0;
  int total() const { return nfeed + nmota + nstatv + nmeter; }  // NFDSTN
  int of(StationKind kind) const {
    switch (kind) {
      case StationKind::Feeder: return nfeed;
      case StationKind::MotorAlternator: return nmota;
      case StationKind::Svc: return nstatv;
      case StationKind::Meter: break;
    }
    return nmeter;
  }
  // The stations numbered before the first of a class.
  int before(StationKind kind) const {
    int n = 0;
    for (StationKind k : kStationNumbering) {
      if (k == kind) break;
      n += of(k);
    }
    return n;
  }
};

inline StationCounts CountStations(const NetworkDescription& net) {
  return {net.NFEED.n(), net.NMOTA.n(), net.NSTATV.n(), net.NMETER.n()};
}

// Feeder station `number` (1 to NFDSTN), entry `index` of its class.
struct Station {
  StationKind kind;
  int index;              // within the class
  int number;             // in the feeder-station numbering
  std::string_view id;    // own identifier, 4 characters
  int node;               // position in the named-node table
  std::string_view word;  // class word of its ResultRecords
  std::string_view tag;   // tag of its FlowRecords
};

// The identifiers of a class, entries 1 to its count.
inline std::span<const Text<4>> StationIds(const NetworkDescription& net, const StationCounts& n, StationKind kind) {
  switch (kind) {
    case StationKind::Feeder: return net.IDFEED.first(n.nfeed);
    case StationKind::MotorAlternator: return net.IDMOTA.first(n.nmota);
    case StationKind::Svc: return net.IDSTAT.first(n.nstatv);
    case StationKind::Meter: break;
  }
  return net.IDMETER.first(n.nmeter);
}

// Entry `index` of a class, station `number` of the numbering.
inline Station StationEntry(const NetworkDescription& net, StationKind kind, int index, int number) {
  switch (kind) {
    case StationKind::Feeder:
      return {kind, index, number, net.IDFEED(index).view(), net.NODFED(index), "SUPPLYPT", "SP"};
    case StationKind::MotorAlternator:
      return {kind, index, number, net.IDMOTA(index).view(), net.NODMA(index), "MOTORALT", "MA"};
    case StationKind::Svc:
      return {kind, index, number, net.IDSTAT(index).view(), net.NODSVC(index), "SVC     ", "SV"};
    case StationKind::Meter: break;
  }
  return {kind, index, number, net.IDMETER(index).view(), net.NODMET(index), "METERING", "MP"};
}

// Feeder station k (1 to NFDSTN).
inline Station StationAt(const NetworkDescription& net, const StationCounts& n, int k) {
  int index = k;
  for (StationKind kind : kStationNumbering) {
    if (index <= n.of(kind) || kind == StationKind::Meter) return StationEntry(net, kind, index, k);
    index -= n.of(kind);
  }
  return StationEntry(net, StationKind::Meter, index, k);  // not reached
}

// The station named `id`: the first entry of the first class, taken in the
// order given, that holds it; none when no class does.
inline std::optional<Station> FindStation(const NetworkDescription& net, const StationCounts& n, std::string_view id,
                                          std::span<const StationKind> order = kStationNumbering) {
  for (StationKind kind : order) {
    const std::span<const Text<4>> ids = StationIds(net, n, kind);
    if (const int j = FindId(id, ids, static_cast<int>(ids.size())))
      return StationEntry(net, kind, j, n.before(kind) + j);
  }
  return std::nullopt;
}

// The currents of a class in this increment, entries 1 to its count.
inline std::span<const Complex> StationCurrents(const IncrementValues& inc, const StationCounts& n, StationKind kind) {
  switch (kind) {
    case StationKind::Feeder: return inc.CFEED.first(n.nfeed);
    case StationKind::MotorAlternator: return inc.CMOTA.first(n.nmota);
    case StationKind::Svc: return inc.CSVC.first(n.nstatv);
    case StationKind::Meter: break;
  }
  return inc.CMETER.first(n.nmeter);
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
