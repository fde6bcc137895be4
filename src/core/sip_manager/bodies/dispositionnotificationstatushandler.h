#pragma once

// Receives the status a disposition notification's "status" element names (RFC 5438 section
// 7.2.1). Implemented by the reader's notification tokens, on the reading thread.
class DispositionNotificationStatusHandler {
public:
    virtual ~DispositionNotificationStatusHandler() = default;
    virtual void SetStatus(int status) = 0;
};
