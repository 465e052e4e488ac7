#pragma once
// Shared pieces of the keycard handlers: column tests, the syntax error, the
// reading of item cards and the fatal end.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "common/run_state.hpp"
#include "common/time_parts.hpp"
#include "services/keycard_error.hpp"

namespace zelk::control {

// Does CARD hold `word` from column `col` (1-based) on?
inline bool at(const Text<72>& card, int col, std::string_view word) {
  return card.view().substr(static_cast<std::size_t>(col - 1), word.size()) == word;
}

// Are columns `from` to `to` of CARD blank?
inline bool blank(const Text<72>& card, int from, int to) {
  for (int c = from; c <= to; ++c)
    if (card.c[static_cast<std::size_t>(c - 1)] != ' ') return false;
  return true;
}

// Are columns `from` to `to` of CARD blank or the given word followed by
// blanks? (The two forms of a card's optional ending.)
inline bool blankOr(const Text<72>& card, int from, int to, std::string_view word) {
  return blank(card, from, to) ||
         (at(card, from, word) && blank(card, from + static_cast<int>(word.size()), to));
}

// CARD from column `col` to column 72.
inline std::string_view tailFrom(const Text<72>& card, int col) {
  return card.view().substr(static_cast<std::size_t>(col - 1));
}

// Reads fields of text only (A and TR items into texts). Such a read takes
// every character as it stands: its status is always 0, so none is returned.
inline void readTexts(std::string_view text, const textio::Layout& layout, std::span<const textio::Target> targets) {
  static_cast<void>(textio::readFromText(text, layout, targets));
}
inline void readTexts(std::string_view text, const textio::Layout& layout,
                      std::initializer_list<textio::Target> targets) {
  readTexts(text, layout, std::span<const textio::Target>(targets.begin(), targets.size()));
}

// The ERROR block of a card that breaks its layout; keycard 0 means the card
// name alone. CTLOK false.
void SyntaxError(RunState& st, std::string_view name, int keycard);

// An ERROR block that fails the run.
void RunError(RunState& st, std::string_view text);

// Reads the next item card into st.ctl.CARD; a fatal read (also the end of
// the file) ends the run here.
void ReadItemCard(RunState& st);

// The ending after a fatal read of the control file: status 999.
[[noreturn]] void FatalEnd(RunState& st);

// Is the 6-character branch end closed by "/S" or "/E"?
bool ValidBranchEnd(const Text<6>& end);
// The ERROR block of a branch end without "/S" or "/E"; CTLOK false.
void BranchEndError(RunState& st);

// The handlers, one per key group: CARD holds the keyword card, already listed.
void StepCard(RunState& st);
void RmsCard(RunState& st);
void PowerCard(RunState& st);
void TrainCard(RunState& st);
void MinmaxCard(RunState& st);
void ListCard(RunState& st);
void SnapshotCard(RunState& st);
void FeederCard(RunState& st);
void BranchCard(RunState& st);
void TsoCard(RunState& st);
void DataCard(RunState& st);
void TransformerCard(RunState& st);

}  // namespace zelk::control
