// The core of the tovsearch library: the searcher and everything it is made of, for hosts in
// C++17 or later. The C++20 interfaces have headers of their own, included on their own:
// <tovsearch/minimize.h> (Minimize: std::span, std::stop_token) and <tovsearch/mpi.h>.
#ifndef TOVSEARCH_TOVSEARCH_H_
#define TOVSEARCH_TOVSEARCH_H_

#include "tovsearch/checkpoint/checkpoint.h"
#include "tovsearch/export.h"
#include "tovsearch/linesearch/gradient.h"
#include "tovsearch/linesearch/min_on_line.h"
#include "tovsearch/log/file_log.h"
#include "tovsearch/model/arg.h"
#include "tovsearch/model/point.h"
#include "tovsearch/model/random.h"
#include "tovsearch/platform/event.h"
#include "tovsearch/platform/message_queue.h"
#include "tovsearch/searcher/run_abort.h"
#include "tovsearch/searcher/searcher.h"
#include "tovsearch/searcher/thread_info.h"

#endif  // TOVSEARCH_TOVSEARCH_H_
