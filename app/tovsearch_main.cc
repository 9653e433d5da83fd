// tovsearch: the program, with every evaluation in this process.
#include "app/program.h"

int main(int argc, char** argv) { return tov_app::RunProgram(argc, argv, nullptr); }
