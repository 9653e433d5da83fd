// The program's ask-and-tell commands, for objectives the program cannot run itself (a job
// array, a lab): `tovsearch ask --state FILE [options]` prints the points to evaluate,
// `tovsearch tell --state FILE [--values FILE]` takes their values, `tovsearch status --state
// FILE [--json]` prints the run so far. The state is a tovsearch::Optimizer's, replaced
// atomically under a lock at every change; it keeps the first ask's options.
#ifndef TOVSEARCH_APP_ASKTELL_ASK_TELL_PROGRAM_H_
#define TOVSEARCH_APP_ASKTELL_ASK_TELL_PROGRAM_H_

namespace tov_app {

// argv[1] is "ask", "tell" or "status".
bool IsAskTellCommand(int argc, char** argv);

// The command; returns the program's exit status.
int RunAskTell(int argc, char** argv);

}  // namespace tov_app

#endif  // TOVSEARCH_APP_ASKTELL_ASK_TELL_PROGRAM_H_
