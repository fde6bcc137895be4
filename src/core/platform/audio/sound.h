#pragma once

namespace wave {

// A loaded sound, held through a shared pointer so that its samples outlive the playback that
// reads them.
class Sound {
public:
    virtual ~Sound() = default;
};

}  // namespace wave
