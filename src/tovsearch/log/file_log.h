// An append-only text file with a time-stamped header per opening; the trace and the report
// of a search are written through it. Numbers are written in the "%g" form of the C locale.
#ifndef TOVSEARCH_LOG_FILE_LOG_H_
#define TOVSEARCH_LOG_FILE_LOG_H_

#include <cstdio>

#include "tovsearch/export.h"

class TOVSEARCH_EXPORT CTovFileLog {
 public:
  CTovFileLog();
  // Keeps the pointer (no copy) and, when it is not null, opens the file at once.
  explicit CTovFileLog(const char* name);
  // A copy shares the borrowed name but starts closed: an open stream has one owner.
  CTovFileLog(const CTovFileLog& other);
  CTovFileLog& operator=(const CTovFileLog& other);
  virtual ~CTovFileLog();

  // Opens `m_name` for appending and writes the header; 1 when the log is open. Opening a
  // closed log clears m_error (and sets it when the file cannot be opened).
  int Open();
  // Flushes and closes the file, if one is open.
  void Close();
  // Writes the text as it is; 1 written, 0 not (closed or failed).
  int PutStr(const char* text);
  // Writes the label, then the value; 0 (and no value) when the label was not written.
  int PutVal(const char* label, double value);
  // Writes the label, then the first `count` values separated by ", ".
  int PutVal(const char* label, const double* values, int count);

  const char* m_name;  // file name, borrowed; may be null
  FILE* m_file;        // the open file; null when closed
  // errno of the first open, write, flush or close that failed since the last Open; 0 when
  // none did. Buffered writes fail late: read it after Close.
  int m_error;

 private:
  void PutNumber(double value, const char* suffix);
};

#endif  // TOVSEARCH_LOG_FILE_LOG_H_
