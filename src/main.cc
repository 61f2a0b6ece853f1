/*
 * Runs the program, then passes its result through EndLeavingStuckReaders for the exit status.
 */
#include "ui/chooser/slow_reader.h"
#include "ui/start/start_up.h"

int main(int argc, char** argv) { return EndLeavingStuckReaders(RunTarvok(argc, argv)); }
