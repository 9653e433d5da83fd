// The window policy: after a step every window grows, shrinks or is only re-centred, and is
// moved towards the best point.
#include "tovsearch/searcher/searcher.h"

int CTovSearcher::ChangeRangeArgs(int improved, int recentre) {
  double factor;
  const char* header;
  if (recentre != 0) {
    factor = 1.0;
    header = "\nResize(0):";
  } else if (improved != 0) {
    factor = m_increase;
    header = "\nResize(+):";
  } else {
    factor = m_decrease;
    header = "\nResize(-):";
  }
  if (m_log != 0) m_fileLog.PutStr(header);

  // Growing and re-centring never end the run; a shrink ends it when every window is below
  // its resolution.
  const bool shrink = recentre == 0 && improved == 0;
  int result = shrink ? 0 : 1;
  const int have = m_center.m_count;  // argument i is re-centred on coordinate i
  for (std::size_t i = 0; i < m_args.size(); ++i) {
    CTovArg* arg = m_args[i];
    // An argument without a coordinate in m_center keeps its centre (held to the range).
    const double centre = static_cast<int>(i) < have ? m_center.m_args[i] : arg->m_cur;
    if (arg->ResetWidth(factor, centre) != 0 && shrink) result = 1;
    if (m_log != 0) {
      m_fileLog.PutVal("\nCenter: ", arg->m_cur);
      m_fileLog.PutVal(" Width: ", arg->m_width);
    }
  }
  return result;
}
