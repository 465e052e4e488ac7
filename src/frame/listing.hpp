#pragma once
// Listings of the electrical output file on the listing (file 81).

#include "common/run_state.hpp"

namespace zelk {

void WriteNetworkListing(RunState& st);
void WriteIncrementListing(RunState& st);

}  // namespace zelk
