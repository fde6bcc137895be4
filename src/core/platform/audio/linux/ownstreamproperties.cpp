#include "platform/audio/linux/ownstreamproperties.h"

#include <pulse/proplist.h>

namespace wave {

void ApplyOwnStreamProperties(pa_proplist* properties) {
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
}

}  // namespace wave
