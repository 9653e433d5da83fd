// The state file of an ask-and-tell run (docs/checkpoint-format.md, version 5): what makes the
// run (the problem's name, the seed and the options of a Minimize checkpoint), the box, and
// every answer told, in order of index. Loading replays the run from the answers. Internal.
#ifndef TOVSEARCH_ASKTELL_ASK_TELL_STATE_H_
#define TOVSEARCH_ASKTELL_ASK_TELL_STATE_H_

#include <memory>
#include <string>

#include "tovsearch/asktell/ask_tell_run.h"

namespace tov_detail {

std::string AskTellStateText(const AskTellRun& run);
// Replaces `file` with the state of `run` atomically; std::runtime_error naming the file.
void SaveAskTellState(const AskTellRun& run, const std::string& file);
// The run saved in `file`, replayed to where it stood. std::runtime_error "checkpoint 'FILE'
// line L: what" for a file that is not a whole, valid state.
std::unique_ptr<AskTellRun> LoadAskTellState(const std::string& file);

}  // namespace tov_detail

#endif  // TOVSEARCH_ASKTELL_ASK_TELL_STATE_H_
