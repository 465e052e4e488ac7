#pragma once
// The run's files in one table. Each file the run names (the report data
// and step-output files, the reports, the listing and the two inputs) is one
// row: its file number, its FILNAM slot, the ending of its name in
// simulation-name mode, the environment variable that gives its name in
// environment mode, and its short name in the fatal-error log's labels. The
// file set-up, the stale-file step and the file creators walk this table; a
// new report is a row here and its writer.

#include <cstddef>
#include <iterator>
#include <string_view>

#include "common/limits.hpp"
#include "textio/files.hpp"

namespace zelk {

// File numbers of the run's files (standard output 6 and standard error 0
// are the file table's own).
enum : int {
  UNIT_RMS = 8,
  UNIT_PWR = 9,
  UNIT_VLT = 10,
  UNIT_HVT = 11,
  UNIT_MXN = 12,
  UNIT_SNP = 18,
  UNIT_D1 = 21,
  UNIT_D2 = 22,
  UNIT_D3 = 23,
  UNIT_D4 = 24,
  UNIT_DS1 = 41,      // 40 plus the step request's number
  UNIT_LST = 81,
  UNIT_YAF = 82,
  UNIT_CTL = 83,
  UNIT_FATAL = 89,    // the fatal-error log, named by ERRLOG rather than by a slot
  UNIT_SCRATCH = 99,  // a stale file of the stale-file step, opened only to be deleted
};

// FILNAM slots (1-based) of the files of a run: the rows of kRunFiles.
enum : int {
  SLOT_D1 = 1,    // report data files 1 to 4: slots 1 to 4 (file numbers 21 to 24)
  SLOT_DS1 = 5,   // step-output files 1 to 5: slots 5 to 9 (file numbers 41 to 45)
  SLOT_PWR = 10,
  SLOT_VLT = 11,
  SLOT_HVT = 12,
  SLOT_MXN = 13,
  SLOT_SNP = 14,
  SLOT_RMS = 15,
  SLOT_LST = 16,
  SLOT_VUF = 17,
  SLOT_YAF = 18,
};

// What a file is to the run, and so who creates it.
enum class FileRole {
  ReportData,  // created by DFHDR: report data files 1 to 4
  StepOutput,  // created by OpenDSfile: one per step request
  Report,      // created by OpenFile on first use
  Listing,     // created by the file set-up
  Input,       // read: the control file and the electrical output file
};

struct RunFile {
  int unit;                   // its file number
  int slot;                   // its FILNAM slot
  FileRole role;
  std::string_view ending;    // after the simulation name, in simulation-name mode
  std::string_view variable;  // the environment variable of its name, in environment mode
  std::string_view label;     // its short name in the fatal-error log's labels ("OPENED/pwr", "OpenFile/PWR")
};

// In slot order, which is also the order in which the stale-file step
// deletes the outputs of an earlier run.
inline constexpr RunFile kRunFiles[] = {
    {UNIT_D1, SLOT_D1, FileRole::ReportData, ".zelk.d1", "SHFILE21", "d1"},
    {UNIT_D2, SLOT_D1 + 1, FileRole::ReportData, ".zelk.d2", "SHFILE22", "d2"},
    {UNIT_D3, SLOT_D1 + 2, FileRole::ReportData, ".zelk.d3", "SHFILE23", "d3"},
    {UNIT_D4, SLOT_D1 + 3, FileRole::ReportData, ".zelk.d4", "SHFILE24", "d4"},
    {UNIT_DS1, SLOT_DS1, FileRole::StepOutput, ".zelk.ds1", "SHFILE41", "ds1"},
    {UNIT_DS1 + 1, SLOT_DS1 + 1, FileRole::StepOutput, ".zelk.ds2", "SHFILE42", "ds2"},
    {UNIT_DS1 + 2, SLOT_DS1 + 2, FileRole::StepOutput, ".zelk.ds3", "SHFILE43", "ds3"},
    {UNIT_DS1 + 3, SLOT_DS1 + 3, FileRole::StepOutput, ".zelk.ds4", "SHFILE44", "ds4"},
    {UNIT_DS1 + 4, SLOT_DS1 + 4, FileRole::StepOutput, ".zelk.ds5", "SHFILE45", "ds5"},
    {UNIT_PWR, SLOT_PWR, FileRole::Report, ".zelk.pwr", "SHFILE5", "pwr"},
    {UNIT_VLT, SLOT_VLT, FileRole::Report, ".zelk.vlt", "SHFILE6", "vlt"},
    {UNIT_HVT, SLOT_HVT, FileRole::Report, ".zelk.hvt", "SHFILE7", "hvt"},
    {UNIT_MXN, SLOT_MXN, FileRole::Report, ".zelk.mxn", "SHFILE8", "mxn"},
    {UNIT_SNP, SLOT_SNP, FileRole::Report, ".zelk.snp", "SHFILE10", "snp"},
    {UNIT_RMS, SLOT_RMS, FileRole::Report, ".zelk.rms", "SHFILE12", "rms"},
    {UNIT_LST, SLOT_LST, FileRole::Listing, ".zelk.lst", "SHFILE1", "lst"},
    {UNIT_CTL, SLOT_VUF, FileRole::Input, ".vuf", "SHFILE2", "vuf"},
    {UNIT_YAF, SLOT_YAF, FileRole::Input, ".yaf", "SHFILE3", "yaf"},
};
inline constexpr int kRunFileCount = static_cast<int>(std::size(kRunFiles));

// The row of a slot, 1 to kRunFileCount.
constexpr const RunFile& RunFileAt(int slot) { return kRunFiles[slot - 1]; }

// The row of a file number; nullptr for a number that no row has.
constexpr const RunFile* FindRunFile(int unit) {
  for (const RunFile& f : kRunFiles)
    if (f.unit == unit) return &f;
  return nullptr;
}

// Whether a file is created new by a file creator, so that the file set-up
// deletes an earlier run's file of its name.
constexpr bool IsCreatedNew(const RunFile& f) { return f.role != FileRole::Listing && f.role != FileRole::Input; }

namespace run_files_check {

template <class Key>
constexpr bool distinct(Key key) {
  for (std::size_t i = 0; i < std::size(kRunFiles); ++i)
    for (std::size_t j = i + 1; j < std::size(kRunFiles); ++j)
      if (key(kRunFiles[i]) == key(kRunFiles[j])) return false;
  return true;
}

constexpr bool slotsInOrder() {
  for (int slot = 1; slot <= kRunFileCount; ++slot)
    if (RunFileAt(slot).slot != slot) return false;
  return true;
}

constexpr int count(FileRole role) {
  int n = 0;
  for (const RunFile& f : kRunFiles) n += f.role == role ? 1 : 0;
  return n;
}

// Whether the k-th row of a role (from 0) is file number unit + k in slot
// slot + k.
constexpr bool inARow(FileRole role, int unit, int slot) {
  int k = 0;
  for (const RunFile& f : kRunFiles) {
    if (f.role != role) continue;
    if (f.unit != unit + k || f.slot != slot + k) return false;
    ++k;
  }
  return true;
}

constexpr bool nameless(int unit) { return FindRunFile(unit) == nullptr; }

}  // namespace run_files_check

static_assert(run_files_check::slotsInOrder(), "row k of the table is slot k");
static_assert(run_files_check::distinct([](const RunFile& f) { return f.unit; }), "one row per file number");
static_assert(run_files_check::distinct([](const RunFile& f) { return f.ending; }), "one name ending per file");
static_assert(run_files_check::distinct([](const RunFile& f) { return f.variable; }), "one variable per file");
static_assert(run_files_check::distinct([](const RunFile& f) { return f.label; }), "one label per file");
static_assert(run_files_check::nameless(textio::UNIT_STDOUT) && run_files_check::nameless(textio::UNIT_STDERR) &&
                  run_files_check::nameless(textio::UNIT_INTERNAL) && run_files_check::nameless(UNIT_FATAL) &&
                  run_files_check::nameless(UNIT_SCRATCH),
              "the standard streams, the fatal-error log and the scratch number are no named file");
static_assert(run_files_check::count(FileRole::ReportData) == 4 &&
                  run_files_check::inARow(FileRole::ReportData, UNIT_D1, SLOT_D1),
              "report data files 1 to 4 in a row");
static_assert(run_files_check::count(FileRole::StepOutput) == MAXSTEP &&
                  run_files_check::inARow(FileRole::StepOutput, UNIT_DS1, SLOT_DS1),
              "one step-output file per step request, in a row");
static_assert(run_files_check::count(FileRole::Listing) == 1 && RunFileAt(SLOT_LST).unit == UNIT_LST &&
                  RunFileAt(SLOT_LST).role == FileRole::Listing,
              "one listing");
static_assert(run_files_check::count(FileRole::Input) == 2 && RunFileAt(SLOT_VUF).unit == UNIT_CTL &&
                  RunFileAt(SLOT_VUF).role == FileRole::Input && RunFileAt(SLOT_YAF).unit == UNIT_YAF &&
                  RunFileAt(SLOT_YAF).role == FileRole::Input,
              "two inputs: the control file and the electrical output file");

}  // namespace zelk
