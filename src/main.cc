#include "ui/start/start_up.h"

int main(int argc, char** argv) { return RunTarvok(argc, argv); }
