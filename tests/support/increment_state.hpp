#pragma once
// Comparing what two ways of reading increments leave in the run state:
// the increment values, their voltages and currents, and the checkpoints,
// entry by entry to each table's capacity.

#include <cstring>

#include <gtest/gtest.h>

#include "common/run_state.hpp"

namespace zelk::test {

// The same bytes in two tables held whole.
template <class T>
bool sameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline void ExpectSameIncrementValues(const RunState& a, const RunState& b) {
  const IncrementValues& x = a.inc;
  const IncrementValues& y = b.inc;
  EXPECT_EQ(x.INCHD1, y.INCHD1);
  EXPECT_EQ(x.INCHD2, y.INCHD2);
  EXPECT_EQ(x.NTRINC, y.NTRINC);
  EXPECT_EQ(x.INCSEC, y.INCSEC);
  EXPECT_EQ(x.IVRLXA, y.IVRLXA);
  EXPECT_EQ(x.IVRLXB, y.IVRLXB);
  EXPECT_EQ(x.IVRLXC, y.IVRLXC);
  EXPECT_TRUE(sameBytes(x.CSVC, y.CSVC));
  EXPECT_TRUE(sameBytes(x.CMOTA, y.CMOTA));
  EXPECT_TRUE(sameBytes(x.RMOTA, y.RMOTA));
  EXPECT_TRUE(sameBytes(x.CFEED, y.CFEED));
  EXPECT_TRUE(sameBytes(x.TRCUR, y.TRCUR));
  EXPECT_TRUE(sameBytes(x.CMETER, y.CMETER));
  EXPECT_TRUE(x.INSIM == y.INSIM);
  EXPECT_TRUE(x.CTRAIN == y.CTRAIN);
  EXPECT_TRUE(x.VTRAIN == y.VTRAIN);
  EXPECT_TRUE(x.NUMRS == y.NUMRS);
  EXPECT_TRUE(x.NPG == y.NPG);
  EXPECT_TRUE(x.NS == y.NS);
  EXPECT_TRUE(x.LS == y.LS);
  EXPECT_TRUE(x.LSDIST == y.LSDIST);
  EXPECT_TRUE(x.IDGONS == y.IDGONS);
  EXPECT_TRUE(x.TEBEU == y.TEBEU);
  EXPECT_TRUE(x.AVSPD == y.AVSPD);
  EXPECT_TRUE(x.INSTSPD == y.INSTSPD);
  EXPECT_TRUE(x.DELTA == y.DELTA);
  EXPECT_TRUE(x.PCNL == y.PCNL);
  EXPECT_TRUE(sameBytes(x.flows(), y.flows()));
  EXPECT_TRUE(sameBytes(a.chkpt.PRVSVC, b.chkpt.PRVSVC));
  EXPECT_TRUE(sameBytes(a.chkpt.PRVSVR, b.chkpt.PRVSVR));
  EXPECT_TRUE(a.chkpt.PRVTRC == b.chkpt.PRVTRC);
  EXPECT_TRUE(a.chkpt.PRVTRR == b.chkpt.PRVTRR);
}

}  // namespace zelk::test
