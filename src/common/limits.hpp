#pragma once
// The program's capacities.

namespace zelk {

inline constexpr int MAXTRN = 30000;     // train slots
inline constexpr int MAXLS = 15000;      // line sections
inline constexpr int MAXNOD = 3000;      // nodes
inline constexpr int MAXFED = 1000;      // feeders
inline constexpr int MAXBRN = 10000;     // branches
inline constexpr int MAXXR = 30000;      // cross references
inline constexpr int MAXFIXC = 100;      // fixed capacitors
inline constexpr int MAXSVC = 100;       // static VAR compensators
inline constexpr int MAXMET = 100;       // metering points
inline constexpr int MAXMOTA = 100;      // motor alternators
inline constexpr int MAXTRANS = 1000;    // transformers
inline constexpr int MAXPTS = 50;        // motor-alternator and SVC table points
inline constexpr int MAXFDSTN = 1300;    // feeder stations
inline constexpr int MAXFDSLOT = 1010;   // FDSTORE slots per direction
inline constexpr int MAXYMAT = 1000000;  // admittance matrix values in the file
inline constexpr int MAXYMATLST = 15000; // admittance matrix values listed (3000 rows of 5), the only ones kept
inline constexpr int MAXINC = 25000;     // increments kept in the histories

inline constexpr int MAXSTEP = 5;        // train step requests
inline constexpr int MAXSNAP = 20;       // snapshot times
inline constexpr int MAXPWR = 40;        // power-average entries
inline constexpr int MAXSTEPLIST = 20;   // names in each feeder, branch and transformer step list
inline constexpr int MAXBRAMP = 10;      // branch ends for the rolling results
inline constexpr int MAXCOMB = 20;       // feeder combinations per direction
inline constexpr int MAXPERS = 10;       // persistent-current combinations handled per direction

}  // namespace zelk
