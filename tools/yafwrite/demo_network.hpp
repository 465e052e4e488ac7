#pragma once
// The network of the demo simulation: a double-track line FSA - FSE of four
// sections with a depot spur at TPC, two feeders, an SVC, a motor
// alternator, a metering point, a fixed capacitor, transformers of types A, C
// and N, and five train slots. The demo generator writes its increments; the
// fuzz targets run the demo control file against it.

#include "yafwrite/yaf_format.hpp"

namespace zelk::yaf {

inline constexpr float kDemoNominal = 25000.0f;  // V
inline constexpr float kDemoLength = 64000.0f;   // ft, FSA to FSE
inline constexpr float kDemoSpur = 8000.0f;      // ft, TPC to DEPO
inline const Complex kDemoZ{6.0e-5f, 1.8e-4f};   // ohm per ft

Scenario demoNetwork();

}  // namespace zelk::yaf
