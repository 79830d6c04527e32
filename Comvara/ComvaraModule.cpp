// The plug-in framework: panel bases, the plug-in view (the plug-ins' channel to the host), scoped
// guards, settings, and the dialogs and controls the plug-ins share.
