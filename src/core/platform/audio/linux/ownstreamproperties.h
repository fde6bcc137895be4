#pragma once

typedef struct pa_proplist pa_proplist;

namespace wave {

// Properties every playback stream of the program carries. Servers cork or duck other programs'
// music for streams of the "phone" role (module-role-cork, module-role-ducking); our rings,
// alerts and call audio must not, so they take a role no such module acts on, also when the
// environment (PULSE_PROP) would give the client another.
void ApplyOwnStreamProperties(pa_proplist* properties);

}  // namespace wave
