#pragma once

#include <atomic>
#include <thread>

namespace orlisk {

// The two variants live in namespaces of their own, so that a program mixing translation units
// built with and without NDEBUG never merges one's members with the other's.
#ifndef NDEBUG
inline namespace checked {

// Remembers the thread an object lives on, for ORLISK_DCHECK_RUN_ON at the object's public entry
// points: a call from any other thread logs the function and both threads, then aborts. Bound to
// the constructing thread, or to the first thread that checks (for objects built on one thread
// and handed to the loop that runs them); Detach() hands the object over to whichever thread
// checks next. Any thread may check. Release builds (NDEBUG) get an empty stand-in.
class ThreadChecker {
public:
    enum class Binding { AtConstruction, OnFirstUse };

    explicit ThreadChecker(Binding binding = Binding::AtConstruction);
    ThreadChecker(const ThreadChecker&) = delete;
    ThreadChecker& operator=(const ThreadChecker&) = delete;

    // True on the bound thread; an unbound checker binds the calling thread and says true.
    bool IsCurrent() const;
    void Detach();

    // Aborts, after logging, unless IsCurrent().
    void CheckRunOn(const char* function, const char* file, int line) const;

private:
    mutable std::atomic<std::thread::id> thread_;
};

}  // namespace checked

#define ORLISK_DCHECK_RUN_ON(checker) (checker).CheckRunOn(__PRETTY_FUNCTION__, __FILE__, __LINE__)

#else
inline namespace unchecked {

class ThreadChecker {
public:
    enum class Binding { AtConstruction, OnFirstUse };

    constexpr explicit ThreadChecker(Binding = Binding::AtConstruction) {}
    ThreadChecker(const ThreadChecker&) = delete;
    ThreadChecker& operator=(const ThreadChecker&) = delete;

    bool IsCurrent() const { return true; }
    void Detach() {}
};

}  // namespace unchecked

// Names the checker only in an unevaluated operand: nothing runs, and it still counts as used.
#define ORLISK_DCHECK_RUN_ON(checker) static_cast<void>(sizeof(checker))

#endif

}  // namespace orlisk
