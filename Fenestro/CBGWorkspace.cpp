/*
 * Runs the kit's global clean-up instead of the base class's CleanUp.
 */
#include "CBGWorkspace.h"

BOOL CBGWorkspace::CleanUp()
{
    BCGCBProCleanUp();
    return TRUE;
}
