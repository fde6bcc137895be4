#pragma once

#include "xml/saxtokenhandler.h"

class DispositionNotificationContents;

// Reads a disposition notification (RFC 5438 section 7) into a DispositionNotificationContents
// with the token framework: the message's identity texts and the delivery, processing and
// display notifications, each keeping only the status values RFC 5438 allows it. Elements are
// matched by qualified name as written. Created for one read of one body, on the reading
// thread.
class DispositionNotificationContentsHandler : public SaxTokenHandler {
public:
    explicit DispositionNotificationContentsHandler(DispositionNotificationContents& document);

    class Xml;
    class ImdnToken;
    class StatusToken;
    class NotificationToken;
};
