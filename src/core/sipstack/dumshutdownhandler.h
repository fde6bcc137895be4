#pragma once

namespace sip {

// Told by the dialog usage manager when its shutdown has finished and it may be deleted.
// Called on the thread that processes the usage manager, from inside that processing.
class DumShutdownHandler {
public:
  virtual ~DumShutdownHandler() = default;
  virtual void onDumCanBeDeleted() = 0;
};

}  // namespace sip
