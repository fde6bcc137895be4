#include "platform/threadname.h"

#include <pthread.h>

#include <string>

void SetThreadName(const char* name) {
    // pthread_setname_np refuses a name of 16 bytes or more instead of cutting it.
    const std::string cut = std::string(name ? name : "").substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}
