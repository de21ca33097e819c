#include "app/Program.h"

#include <malloc.h>

int main(int argc, char** argv) {
    // One heap for every thread. The worker, the listener and the sort threads each took a
    // heap of their own, whose top glibc never gives back (malloc_trim trims only the main
    // heap's): megabytes held all day by threads that mostly wait. Measured no slower at start,
    // in changes or in sorts.
    mallopt(M_ARENA_MAX, 1);
    return RunProgram(argc, argv);
}
