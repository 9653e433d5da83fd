// The run-control record shared by a host and a running search, with the message, notification
// and state codes of the run protocol.
#ifndef TOVSEARCH_SEARCHER_THREAD_INFO_H_
#define TOVSEARCH_SEARCHER_THREAD_INFO_H_

#include <ctime>

#include "tovsearch/platform/event.h"
#include "tovsearch/platform/message_queue.h"

// Start of the private message numbers.
constexpr unsigned int WM_USER = 0x0400;
// wParam: progress 1..32767, (steps completed / step limit) * 32767; posted when it changes.
constexpr unsigned int WM_SEARCH_PROGRESS = WM_USER + 103;
// wParam: NOTIFY_STEP or NOTIFY_MINIMUM.
constexpr unsigned int WM_SEARCH_NOTIFY = WM_USER + 104;

constexpr int NOTIFY_STEP = 1;     // a step was completed; `steps` and `calls` are written
constexpr int NOTIFY_MINIMUM = 2;  // a new best point; `minFun` (and `calls`) are written

constexpr int STATE_CONVERGED = 3;  // every window narrowed below its resolution
constexpr int STATE_STOPPED = 4;    // the host signalled `hStop`

// One entry of the host's name tables: the text the report prints for a code.
struct _NameItem {
  const char* name;
  int id;
};

// Owned by the host and kept valid for the whole Find (and WriteResalt) call. The library
// writes `startTime`, `elapsed`, `minFun`, `steps`, `calls` and `state` with relaxed atomic
// stores (plain stores on this platform), each before the message that announces it; a host
// reading them while the run goes on does so through std::atomic_ref as well.
struct _ThreadInfo {
  int hostTag;               // the host's own; never touched by the library
  std::time_t startTime;     // when the run started
  double elapsed;            // duration of the run in whole seconds
  _NameItem* scenarioNames;  // the report's names of scenario codes
  int scenarioCount;         // entries in scenarioNames
  _NameItem* stateNames;     // the report's names of state codes
  int stateCount;            // entries in stateNames
  int maxSteps;              // step limit as the report shows it
  int maxPoints;             // points per step as the report shows it
  int hostFlags;             // the host's own; never touched by the library
  int scenario;              // scenario code as the report names it
  CTovMessageQueue* hWnd;    // receives the messages; null: nothing is posted
  double minFun;             // best value so far
  int steps;                 // steps completed so far
  int calls;                 // evaluations so far
  int state;                 // STATE_CONVERGED or STATE_STOPPED when the run ends so
  CTovEvent* hStop;          // signalled by the host to stop the run; null: never stopped
};

#endif  // TOVSEARCH_SEARCHER_THREAD_INFO_H_
