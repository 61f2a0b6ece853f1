#pragma once

/// Runs the program: the usage text, or the window until it is closed.
/// Returns the exit code: 0, or 1 when no display can be opened.
int RunTarvok(int argc, char** argv);
