/*
 * Replaces the output function of Thrift's process-wide GlobalOutput with one that logs each text
 * as a warning, since Thrift passes a bare string without a severity.
 */
#include "rpc/idl/thriftdiagnostics.h"

#include <string>

#include <thrift/TOutput.h>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace {

orlisk::LogChannel g_thriftChannel(L"thrift");

void LogThriftText(const char* text) { ORLISK_LOG(g_thriftChannel, orlisk::sev::warning) << text; }

}  // namespace

namespace rpc {

void RouteThriftDiagnostics() { apache::thrift::GlobalOutput.setOutputFunction(&LogThriftText); }

}  // namespace rpc
