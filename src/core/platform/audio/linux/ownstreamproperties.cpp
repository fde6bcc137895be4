/*
 * Sets the stream's media role to "event", replacing a role already in the list.
 */
#include "platform/audio/linux/ownstreamproperties.h"

#include <pulse/proplist.h>

#include "platform/audio/pulselibrary.h"

namespace wave {

void ApplyOwnStreamProperties(pa_proplist* properties) {
    PulseLibrary::Get().proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
}

}  // namespace wave
