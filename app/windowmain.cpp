#include "program.h"
#include "quorlinwindow.h"

// `quorlin-window`: the program with its windows, which `quorlin` hands a run
// on a display to. It takes the same command line.
int main(int argc, char *argv[])
{
    QuorlinWindow window;
    return runQuorlin(argc, argv, &window);
}
