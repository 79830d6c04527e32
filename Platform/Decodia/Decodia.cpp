#include "Decodia.h"

// Nothing to set up: decoding lives in the player, which needs no global start.
extern "C" BOOL InitializeDecodia()
{
    return TRUE;
}

extern "C" void TerminateDecodia() {}
