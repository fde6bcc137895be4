#pragma once

#include "voiceengine/commontypes.h"

namespace voe {

class ITraceCallback;

// The engine's process-wide trace output (VoiceEngine::SetTrace*). Print formats into a stack
// buffer and hands the line to the callback and the trace file, if the filter lets its level
// through; it may be called on any thread and never allocates.
namespace trace {
void SetCallback(ITraceCallback* callback);
void SetFilter(unsigned int filter);
int SetFile(const char* fileNameUtf8, bool addFileCounter);
void Print(TraceLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
}  // namespace trace

}  // namespace voe
