// The Streaming library's module frame: what the host calls to start and stop it.
#include "StreamingModule.h"

extern "C" BOOL InitializeStreaming()
{
    return TRUE;
}

extern "C" void TerminateStreaming() {}
