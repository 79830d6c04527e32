// Cancelling a consumer from outside: the player is handed one of these with its data reader.
// Self-contained, like the data-reader interface beside it.
#pragma once

class __attribute__((visibility("default"))) IAbortable {
public:
    virtual int Abort() = 0;
    virtual bool IsAborted() = 0;

protected:
    virtual ~IAbortable() = default;
};
