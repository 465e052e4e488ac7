#include "pipeline/pipeline.hpp"

namespace zelk {

Pipeline::Pipeline(RunState& s) : st(s), pool(s.files.systemCalls()), columns(s.acc, s.hist, pool) {
  st.files.setConsoleBarrier([this] { SettleColumns(st); });
}

Pipeline::~Pipeline() { st.files.setConsoleBarrier({}); }

Pipeline& PipelineOf(RunState& st) {
  if (!st.pipeline) st.pipeline = {new Pipeline(st), [](Pipeline* p) { delete p; }};
  return *st.pipeline;
}

SettledColumns SettleColumns(RunState& st) {
  const ColumnWorker::Settled settled = PipelineOf(st).columns.settle();
  for (int n = settled.misfits; n > 0; --n) st.files.conversionDiagnostic(textio::UNIT_INTERNAL);
  return settled.columns;
}

Accumulators& SettledAccumulators(RunState& st) {
  SettleColumns(st);
  return st.acc;
}

}  // namespace zelk
