// The text report of a search, appended to a file of the host's choosing.
#include <cstring>

#include "tovsearch/log/number_text.h"
#include "tovsearch/searcher/searcher.h"

namespace {

// The name of `code` in a host table: the first entry with that id; null when none.
const _NameItem* FindName(const _NameItem* table, int count, int code) {
  if (table == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    if (table[i].id == code) return &table[i];
  }
  return nullptr;
}

const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void CTovSearcher::WriteResalt(_ThreadInfo* info, const char* fileName) {
  m_fileLog.Close();
  m_fileLog.m_error = 0;  // a failure of the trace is not one of the report
  m_fileLog.m_name = fileName;
  m_fileLog.Open();  // when it fails every write below writes nothing

  // Host texts are written as they are, never used as a format.
  m_fileLog.PutStr("Comment: ");
  m_fileLog.PutStr(TextOrEmpty(m_comment));

  constexpr char kArgPrefix[] = "\nArg";
  char label[tov_detail::kNumberTextSize + 16];
  std::memcpy(label, kArgPrefix, sizeof kArgPrefix - 1);
  int k = 1;
  for (const CTovArg* arg : m_args) {
    char* end = tov_detail::FormatInt(k++, label + (sizeof kArgPrefix - 1));
    const char suffix[] = " : ";
    for (const char ch : suffix) *end++ = ch;  // copies the terminating zero too
    m_fileLog.PutVal(label, arg->m_min);
    m_fileLog.PutVal(", ", arg->m_max);
  }

  // The settings and the end state come from the record; without one they are left out.
  if (info != nullptr) {
    const _NameItem* scenario = FindName(info->scenarioNames, info->scenarioCount, info->scenario);
    if (scenario != nullptr) {
      m_fileLog.PutStr("\nScenario: ");
      m_fileLog.PutStr(TextOrEmpty(scenario->name));
    }
    m_fileLog.PutVal("\nMaxSteps: ", static_cast<double>(info->maxSteps));
    m_fileLog.PutVal(", MaxPoints: ", static_cast<double>(info->maxPoints));
    const _NameItem* state = FindName(info->stateNames, info->stateCount, info->state);
    m_fileLog.PutStr("\nState: ");
    if (state != nullptr) m_fileLog.PutStr(TextOrEmpty(state->name));
  }

  m_fileLog.PutVal("\nFun: ", m_center.m_value);
  m_fileLog.PutVal(", Args: ", m_center.m_args, m_center.m_count);
  m_fileLog.PutVal("\nSteps: ", static_cast<double>(m_steps));
  m_fileLog.PutVal(", Count calls function: ", static_cast<double>(m_calls));
  if (info != nullptr) m_fileLog.PutVal("\nElapsed time (sec.) : ", info->elapsed);
  m_fileLog.PutStr("\n");
  m_fileLog.Close();
  m_reportError = m_fileLog.m_error;
}
