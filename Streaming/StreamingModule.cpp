// The Streaming library's module frame.
