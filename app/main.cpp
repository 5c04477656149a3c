#include "program.h"

// `quorlin`: runs without windows on Qt Core alone, and hands a run that wants
// windows to the window program.
int main(int argc, char *argv[])
{
    return runQuorlin(argc, argv, nullptr);
}
