// Everything of the Kernwerk core library in one include.
#pragma once

#include "CircularBuffer.h"
#include "CoreSyncObject.h"
#include "ICircularBuffer.h"
#include "LocalAutoMutex.h"
#include "PoolThread.h"
#include "ReferenceCount.h"
#include "SafeTickCount.h"
#include "Signal.h"
#include "SignalMutex.h"
#include "SignalSimpleMutex.h"
#include "SyncObjectException.h"
#include "ThreadConstants.h"
#include "ThreadStartStopper.h"
