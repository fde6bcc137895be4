#include "benchmode.h"

#include <cstdlib>
#include <string_view>

namespace benchrounds {

bool Quick() {
    static const bool quick = [] {
        const char* value = std::getenv("BENCH_QUICK");
        return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
    }();
    return quick;
}

const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

}  // namespace benchrounds
