#pragma once
// The control data reader.

#include <array>
#include <cstdint>
#include <string_view>

#include "common/run_state.hpp"

namespace zelk {

namespace control {

// A key of the card table: columns 1 to 4 of a keyword card, compared
// exactly, and the handler of its card group, called with CARD holding the
// card, already listed.
struct Keycard {
  std::string_view key;
  void (*handler)(RunState&);
};

// The card table: every key the reader knows, searched in this order.
extern const std::array<Keycard, 13> kKeycards;

}  // namespace control

// Lists and checks every keycard of the control file (file 83) and fills the
// run options. Returns CTLOK (held by st.ctl while the cards are read): true
// when no keycard was in error. A fatal read of the control file ends the
// run with status 999 instead of returning.
[[nodiscard]] bool ReadKeycards(RunState& st);

// Reads one card of the control file into st.ctl.CARD and lists it.
// endIsError: an end of file here is the unexpected end of the control data
// (item cards) rather than its normal end (keyword cards). Of st.ctl, CTLOK
// is only ever set to false, fatalRead only ever to true; readStatus is 0,
// -1 or an error.
void ReadCard(RunState& st, bool endIsError);

// The listing line of a numeric field that failed to read; CTLOK false.
void NumFieldError(RunState& st, std::string_view name, int keycard, std::int32_t status);

// The file reference after a card offers REF: FILEREF when it is set (with a
// warning on standard error), else REF.
Text<8> MergeFileRef(RunState& st, const Text<8>& FILEREF, const Text<8>& REF);

// A clock time as d:hh:mm:ss (10 characters).
Text<10> FmtDayTime(RunState& st, std::int32_t time);

// Reads the tail of a step-list card (from the column of its first time):
// the two times, the item count and the REF. `status` is the read's status.
// A count above `limit` is reported on standard error.
void ReadStepsCard(RunState& st, std::int32_t& from, std::int32_t& to, std::int32_t& count, int limit,
                   Text<8>& REF, std::string_view tail, std::int32_t& status);

}  // namespace zelk
