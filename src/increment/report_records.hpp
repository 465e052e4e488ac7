#pragma once
// The records of report data files 3 (file 23, "MISCELLANEOUS RESULTS") and
// 4 (file 24, "BRANCH/FEEDER/TRANSFORMER RESULTS"): their title lines and the
// two record writers. The writers hold no state and decide nothing about
// when a record is due; the caller tests D3ON / D4ON. Text arguments are cut
// or blank-filled to their fixed lengths.

#include <cstdint>
#include <string_view>

#include "common/run_state.hpp"
#include "common/time_parts.hpp"
#include "textio/fixed_text.hpp"
#include "textio/layout.hpp"

namespace zelk {

// The identifier of a result record: 4 characters (a node, branch, feeder
// station or transformer), or the 14 of a power-average label; blanks follow
// it up to column 42 either way.
inline constexpr int kResultIdWidth = 4;
inline constexpr int kAverageLabelWidth = 14;

// The title lines written right after the run header: file 23 and file 24.
void WriteMiscResultsHeading(RunState& st);
void WriteStepResultsHeading(RunState& st);

// Writes one result record to file 23 (93 characters; FILEREF from the run
// options):
//   cls       class word: "NODE    ", "BRANCH-S", "SUPPLYPT", "TRANSFOR", ...
//   quantity  "VOLTAGE ", "CURRENT ", "CURRENT1", "CURRENTC", "MW-IMP  ", ...
//   kind      "SNAPSHOT", "MAX-INST", "MAX-AV  ", "AVERAGE ", ...
//   id        cut or blank-filled to idWidth characters
//   startTime s; shown only for kinds other than the instant kinds
//   time      s
//   value     in its final unit (A, kV, MW, MVAr): single precision, or double
//             for a power average
//   phase     degrees; shown only for "SNAPSHOT"
void WriteResultRecord(RunState& st, std::string_view cls, std::string_view quantity, std::string_view kind,
                       std::string_view id, std::int32_t startTime, std::int32_t time, textio::Value value,
                       float phase, int idWidth = kResultIdWidth);
// The same record written through `out` (the file table, or a block of
// lines made apart from it), with `fileRef` the run's file reference
// (FILEREF): it reads nothing else of the run.
void WriteResultRecord(textio::LineWriter& out, std::string_view fileRef, std::string_view cls,
                       std::string_view quantity, std::string_view kind, std::string_view id, std::int32_t startTime,
                       std::int32_t time, textio::Value value, float phase, int idWidth = kResultIdWidth);

// Writes one branch-end, feeder-station or transformer step result to file 24
// (91 characters):
//   id        4 characters
//   tag       "BS", "BE", "SP", "MA", "SV", "MP", "TR"
//   code      TTYPE for "TR", else blank
//   time      the increment's time, split
//   voltage   V; current A; current2 A, used only for "TR"
void WriteFlowRecord(RunState& st, std::string_view id, std::string_view tag, std::string_view code,
                     const TimeParts& time, Complex voltage, Complex current, Complex current2,
                     std::string_view fileRef);

}  // namespace zelk
