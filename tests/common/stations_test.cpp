/*
 * Checks how stations are numbered and looked up by name in a small network. CountStations takes
 * the counts from the description. StationAt turns a number from 1 to total() into a Station with
 * its class word, its index within the class, its number and its node. Numbering runs through
 * feeders, then motor alternators, SVCs and meters. FindStation searches by name in a class order,
 * where the default puts motor alternators before SVCs, and gives an empty result when no counted
 * entry matches.
 */
#include "common/stations.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace zelk {
namespace {

// Two feeders, one motor alternator, one SVC and one metering point; "X1"
// names both the motor alternator and the SVC, "F1" the first feeder and the
// metering point.
std::unique_ptr<NetworkDescription> network() {
  auto net = std::make_unique<NetworkDescription>();
  net->NFEED = 2;
  net->IDFEED(1) = "F1";
  net->IDFEED(2) = "F2";
  // Feeder 1 gets no node, so the loop below checks nodes only from station 2 on; nodes 12 to 15
  // make each checked node equal 10 plus the station number.
  net->NODFED(2) = 12;
  net->NMOTA = 1;
  net->IDMOTA(1) = "X1";
  net->NODMA(1) = 13;
  net->NSTATV = 1;
  net->IDSTAT(1) = "X1";
  net->NODSVC(1) = 14;
  net->NMETER = 1;
  net->IDMETER(1) = "F1";
  net->NODMET(1) = 15;
  return net;
}

TEST(Stations, NumberingRunsFeedersMotorAlternatorsSvcsMeters) {
  const auto net = network();
  const StationCounts n = CountStations(*net);
  ASSERT_EQ(n.total(), 5);
  const std::array<std::string, 5> words = {"SUPPLYPT", "SUPPLYPT", "MOTORALT", "SVC     ", "METERING"};
  const std::array<int, 5> index = {1, 2, 1, 1, 1};
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    const Station s = StationAt(*net, n, k);
    EXPECT_EQ(s.word, words[static_cast<std::size_t>(k - 1)]);
    EXPECT_EQ(s.index, index[static_cast<std::size_t>(k - 1)]);
    EXPECT_EQ(s.number, k);
    if (k > 1) {
      EXPECT_EQ(s.node, 10 + k);
    }
  }
}

TEST(Stations, FindTakesTheFirstClassOfTheOrderGiven) {
  const auto net = network();
  const StationCounts n = CountStations(*net);
  const auto numbered = FindStation(*net, n, "X1");
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->word, "MOTORALT");
  EXPECT_EQ(numbered->number, 3);

  const std::array<StationKind, 4> svcFirst{StationKind::Feeder, StationKind::Svc, StationKind::MotorAlternator,
                                            StationKind::Meter};
  const auto svc = FindStation(*net, n, "X1", svcFirst);
  ASSERT_TRUE(svc);
  EXPECT_EQ(svc->word, "SVC     ");
  EXPECT_EQ(svc->number, 4);
  EXPECT_EQ(svc->node, 14);

  EXPECT_EQ(FindStation(*net, n, "F1")->number, 1);
  EXPECT_FALSE(FindStation(*net, n, "ZZ"));
  // Only the counted entries are searched.
  net->NMETER = 0;
  // With NMETER at 0 the metering point named F1 is no longer counted, and the feeder is renamed,
  // so no counted entry is named F1.
  net->IDFEED(1) = "F0";
  EXPECT_FALSE(FindStation(*net, CountStations(*net), "F1"));
}

}  // namespace
}  // namespace zelk
