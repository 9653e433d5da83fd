// A host: describe the problem, run the search on a worker thread, follow its progress and
// read the result.
#include <tovsearch/tovsearch.h>

#include <cstdio>
#include <thread>

// The objective: any function of the coordinates.
static double Sphere(double* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += (x[i] - 1.0) * (x[i] - 1.0);
  return sum;
}

int main() {
  CTovSearcher searcher;
  searcher.AddArg(-5.0, 5.0);  // one call per argument: its lower and upper bound
  searcher.AddArg(-5.0, 5.0);
  searcher.m_fun = Sphere;
  searcher.m_maxPoints = 20;  // points drawn per step
  searcher.m_maxSteps = 200;  // step limit
  searcher.m_scenario = 1;    // adapt the search windows after every step
  searcher.m_seed = 1;        // reproducible; 0 seeds from the clock

  CTovMessageQueue queue;  // the library posts progress here
  CTovEvent stop;          // stop.Set() ends the run early
  _ThreadInfo info{};
  info.hWnd = &queue;
  info.hStop = &stop;

  const unsigned int kDone = WM_USER + 1;  // the host's own message
  std::thread worker([&] {
    searcher.Find(&info);
    queue.Post(kDone, 0, 0);
  });
  TovMessage message{};
  int percent = -1;
  while (queue.Get(&message, -1) == 1 && message.message != kDone) {
    if (message.message != WM_SEARCH_PROGRESS) continue;
    const int now = static_cast<int>(message.wParam * 100 / 32767);
    if (now != percent) {
      percent = now;
      std::printf("\rprogress %3d%%", percent);
      std::fflush(stdout);
    }
  }
  worker.join();

  std::printf("\nminimum %g at (%g, %g) after %d steps and %d evaluations\n", searcher.m_minFun,
              searcher.m_center.m_args[0], searcher.m_center.m_args[1], searcher.m_steps,
              searcher.m_calls);
  return searcher.m_minFun < 1e-3 ? 0 : 1;
}
