#pragma once

// The whole life of the process: single instance, start-up in its fixed order, the message
// loop, and the shutdown in reverse order. Returns the exit code.
int RunProgram(int argc, char** argv);
