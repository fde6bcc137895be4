/*
 * Passes an execute request's data to the handler; without a handler the request is accepted and
 * dropped.
 */
#include "app/singleinstanceconnection.h"

SingleInstanceConnection::SingleInstanceConnection(RequestHandler onRequest)
    : onRequest_(std::move(onRequest)) {}

bool SingleInstanceConnection::OnExec(const wxString&, const wxString& data) {
    if (onRequest_) onRequest_(data.ToStdWstring());
    return true;
}
