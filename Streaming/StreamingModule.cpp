// The Streaming library's module frame: what the host calls to start and stop it.
#include "StreamingModule.h"

#include "PIconImageCache.h"

extern "C" BOOL InitializeStreaming()
{
    // TRUE also when the built-in logos cannot be read: the host then draws no logos.
    return CPIconImageCache::LoadLocalImages();
}

extern "C" void TerminateStreaming() {}
