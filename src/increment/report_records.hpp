#pragma once
// The records of report data files 3 (file 23, "MISCELLANEOUS RESULTS") and
// 4 (file 24, "BRANCH/FEEDER/TRANSFORMER RESULTS"): their title lines and the
// three record writers. The writers hold no state and decide nothing about
// when a record is due; the caller tests D3ON / D4ON. Text arguments are cut
// or blank-filled to their fixed lengths.

#include <cstdint>
#include <string_view>

#include "common/run_state.hpp"
#include "common/time_parts.hpp"
#include "textio/fixed_text.hpp"
#include "textio/layout.hpp"

namespace zelk {

// One result on file 23 (93 characters).
struct ResultRecord {
  Text<8> cls;        // class word: "NODE    ", "BRANCH-S", "SUPPLYPT", "TRANSFOR", ...
  Text<8> quantity;   // "VOLTAGE ", "CURRENT ", "CURRENT1", "CURRENTC", "MW-IMP  ", ...
  Text<8> kind;       // "SNAPSHOT", "MAX-INST", "MAX-AV  ", "AVERAGE ", ...
  Text<4> id;
  std::int32_t startTime = 0;  // s; shown only for kinds other than the instant kinds
  std::int32_t time = 0;       // s
  float value = 0.0f;          // final unit (A, kV, MW, MVAr)
  float phase = 0.0f;          // degrees; shown only for "SNAPSHOT"
};

// One power average on file 23: a 14-character label and a double value.
struct AverageRecord {
  Text<8> cls;
  Text<8> quantity;
  Text<8> kind;
  Text<14> id;
  std::int32_t startTime = 0;
  std::int32_t time = 0;
  double value = 0.0;
  float phase = 0.0f;
};

// One branch-end, feeder-station or transformer step result on file 24
// (91 characters).
struct FlowRecord {
  Text<4> id;
  Text<2> tag;        // "BS", "BE", "SP", "MA", "SV", "MP", "TR"
  Text<1> code;       // TTYPE for "TR", else blank
  TimeParts time;
  Complex voltage{};  // V
  Complex current{};  // A
  Complex current2{}; // A, used only for "TR"
  Text<8> fileRef;
};

// The title lines written right after the run header: file 23 and file 24.
void WriteMiscResultsHeading(RunState& st);
void WriteStepResultsHeading(RunState& st);

// Writes one ResultRecord to file 23 (FILEREF from the run options).
void WriteResultRecord(RunState& st, std::string_view cls, std::string_view quantity, std::string_view kind,
                       std::string_view id, std::int32_t startTime, std::int32_t time, float value, float phase);
inline void WriteResultRecord(RunState& st, const ResultRecord& r) {
  WriteResultRecord(st, r.cls, r.quantity, r.kind, r.id, r.startTime, r.time, r.value, r.phase);
}

// Writes one AverageRecord to file 23.
void WriteAverageRecord(RunState& st, std::string_view cls, std::string_view quantity, std::string_view kind,
                        std::string_view id, std::int32_t startTime, std::int32_t time, double value, float phase);
inline void WriteAverageRecord(RunState& st, const AverageRecord& r) {
  WriteAverageRecord(st, r.cls, r.quantity, r.kind, r.id, r.startTime, r.time, r.value, r.phase);
}

// Writes one FlowRecord to file 24; the caller has split the time.
void WriteFlowRecord(RunState& st, std::string_view id, std::string_view tag, std::string_view code,
                     const TimeParts& time, Complex voltage, Complex current, Complex current2,
                     std::string_view fileRef);
inline void WriteFlowRecord(RunState& st, const FlowRecord& r) {
  WriteFlowRecord(st, r.id, r.tag, r.code, r.time, r.voltage, r.current, r.current2, r.fileRef);
}

}  // namespace zelk
