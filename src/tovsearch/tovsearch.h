// Every public declaration of the tovsearch library.
#ifndef TOVSEARCH_TOVSEARCH_H_
#define TOVSEARCH_TOVSEARCH_H_

#include "tovsearch/checkpoint/checkpoint.h"
#include "tovsearch/export.h"
#include "tovsearch/linesearch/gradient.h"
#include "tovsearch/linesearch/min_on_line.h"
#include "tovsearch/log/file_log.h"
#include "tovsearch/minimize.h"
#include "tovsearch/model/arg.h"
#include "tovsearch/model/point.h"
#include "tovsearch/model/random.h"
#include "tovsearch/platform/event.h"
#include "tovsearch/platform/message_queue.h"
#include "tovsearch/searcher/run_abort.h"
#include "tovsearch/searcher/searcher.h"
#include "tovsearch/searcher/thread_info.h"

#endif  // TOVSEARCH_TOVSEARCH_H_
