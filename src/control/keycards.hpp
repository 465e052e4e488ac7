#pragma once
// The control data reader.

#include <cstdint>
#include <string_view>

#include "common/run_state.hpp"

namespace zelk {

// Lists and checks every keycard of the control file (file 83), fills the
// run options and sets CTLOK. A fatal read of the control file ends the run
// with status 999 instead of returning.
void ReadKeycards(RunState& st, bool& CTLOK);

// Reads one card from `ctlUnit` into CARD and lists it on `lstUnit`.
// endIsError: an end of file here is the unexpected end of the control data
// (item cards) rather than its normal end (keyword cards). CTLOK is only ever
// set to false, fatalRead only ever to true; status is 0, -1 or an error.
void ReadCard(RunState& st, bool endIsError, int ctlUnit, int lstUnit, Text<72>& CARD, bool& CTLOK,
              bool& fatalRead, std::int32_t& status);

// The listing line of a numeric field that failed to read; CTLOK false.
void NumFieldError(RunState& st, std::string_view name, int keycard, std::int32_t status, bool& CTLOK);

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
