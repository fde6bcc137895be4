#pragma once

// Keeps the program's object for the mail-client add-in published while it lives.
class IRemoteHandler {
public:
    virtual ~IRemoteHandler() = default;
};
