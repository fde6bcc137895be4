#pragma once

#include <string>

#include <boost/exception/diagnostic_information.hpp>

namespace orlisk {

// Writes the catch-all guard's error record ("A CATCH_ALL exception occurred: " and the
// diagnostic text) on channel "engine" with the guard's source position.
void LogCaughtException(const std::string& diagnostic, int line, const char* file,
                        const char* function);

}  // namespace orlisk

// The guard at service boundaries: follows a try block, logs whatever escaped it and lets
// nothing propagate.
//     try { callback(); } ORLISK_CATCH_ALL
#define ORLISK_CATCH_ALL                                                                      \
    catch (const std::exception& orliskCaught_) {                                             \
        ::orlisk::LogCaughtException(::boost::diagnostic_information(orliskCaught_, true),    \
                                     __LINE__, __FILE__, __PRETTY_FUNCTION__);                \
    }                                                                                         \
    catch (...) {                                                                             \
        ::orlisk::LogCaughtException(::boost::current_exception_diagnostic_information(true), \
                                     __LINE__, __FILE__, __PRETTY_FUNCTION__);                \
    }
