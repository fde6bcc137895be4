#pragma once

#include <cwchar>
#include <locale>

namespace orlisk {

// The wide-to-narrow conversion of the log file sink's locale, so that wide text (channel names,
// use cases, messages) lands in the file as UTF-8 whatever the process locale is. Wide text holds
// UTF-32 code points here, and every one is encoded whole: characters outside the Basic
// Multilingual Plane become one 4-byte sequence, never two encoded surrogate halves. A value that
// is no Unicode scalar value (a surrogate, a value past U+10FFFF) becomes "?", because the sink
// treats a conversion error as a failed record. Reading (do_in) stays the standard conversion.
// Owned by the locale it is installed in; stateless, so any thread may use it.
class LogFacet : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    explicit LogFacet(std::size_t refs = 0) : std::codecvt<wchar_t, char, std::mbstate_t>(refs) {}

protected:
    // Stops with `partial` before a character whose whole sequence does not fit into the output.
    result do_out(state_type& state, const intern_type* from, const intern_type* fromEnd,
                  const intern_type*& fromNext, extern_type* to, extern_type* toEnd,
                  extern_type*& toNext) const override;
    result do_unshift(state_type& state, extern_type* to, extern_type* toEnd,
                      extern_type*& toNext) const override;
};

}  // namespace orlisk
