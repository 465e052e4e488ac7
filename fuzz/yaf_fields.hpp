#pragma once
// The record fields of a fuzz input for the electrical output file, found
// through its framing (a 4-byte length word before and after each segment,
// a negative leading word for a segment that the next one continues) and the
// zero-run escape, and a mutator that sets their values in place.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::fuzz {

enum class FieldRole {
  LengthWord,       // a segment's leading or trailing length
  Dimension,        // a simulator dimension (header, element-dimension record)
  Count,            // a count of the network records or NTRINC
  IncrementLength,  // A
  Time,             // TSTART, INCSEC
  TrainSlot,        // ITR
  Integer,          // any other 32-bit integer
  Real,             // any other real
  ZeroRunCount,     // the count of the zero-run escape
};

enum class FieldKind { Int16, Int32, Real32 };

struct Field {
  std::size_t at;  // offset in the input
  FieldKind kind;
  FieldRole role;
};

// The fields of the input, in input order, as far as its framing can be
// followed. Fields inside the zero run are left out.
std::vector<Field> FindFields(std::string_view input);

// Sets 1 to 4 fields of the input to values chosen for them (extremes,
// NaN and infinities, neighbours, capacities); the size stays. Returns false
// when the input has no field.
bool MutateFields(std::uint8_t* data, std::size_t size, unsigned seed);

// Sets the real at `role`'s first field (for seeds); false when there is none.
bool SetFirstReal(std::string& input, FieldRole role, float value);

}  // namespace zelk::fuzz
