// A module that loads but exports none of the four server functions.
extern "C" int PluginNoExportsValue() { return 42; }
