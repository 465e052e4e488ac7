#include "frame/main_program.hpp"

namespace zelk {

int runMain(RunState& st) {
  try {
    st.files.stop();
  } catch (const RunEnd& e) {
    st.files.closeAll();
    return e.status;
  }
}

}  // namespace zelk
