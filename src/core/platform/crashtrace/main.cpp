// dialcraft-crashtrace <pid> <address>...: names the function, source file and line of each
// address in the memory of process <pid>. The crash handler runs it from a crashing process,
// which waits for it, so that the debug-information reader (libdw and the compressors it
// brings) is loaded only when a crash needs it, and in a process whose heap is sound. The first
// address is where the fault happened; every later one is a return address, looked up one byte
// earlier, in the call it returns from. One line per frame, on standard output:
//   #<n> 0x<address> in <function> at <file>:<line> (<object>)
// with "??" for what the debug information does not say. Exit status 1 when the process's
// objects cannot be listed (it has gone, or belongs to someone else): nothing is printed then.
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <sys/types.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

bool ParseNumber(const char* text, int base, std::uint64_t& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text, &end, base);
    return errno == 0 && end != text && *end == '\0';
}

std::string Demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

void PrintFrame(Dwfl* dwfl, int number, std::uint64_t address, bool returnAddress) {
    const Dwarf_Addr lookup = returnAddress ? address - 1 : address;
    Dwfl_Module* module = dwfl_addrmodule(dwfl, lookup);
    const char* function = module ? dwfl_module_addrname(module, lookup) : nullptr;
    const char* object = module ? dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr)
                                : nullptr;
    const char* file = nullptr;
    int line = 0;
    if (Dwfl_Line* source = module ? dwfl_module_getsrc(module, lookup) : nullptr)
        file = dwfl_lineinfo(source, nullptr, &line, nullptr, nullptr, nullptr);
    std::printf("#%d 0x%016" PRIx64 " in %s at %s:%d (%s)\n", number, address,
                function ? Demangled(function).c_str() : "??", file ? file : "??", line,
                object ? object : "??");
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t pid = 0;
    if (argc < 3 || !ParseNumber(argv[1], 10, pid) || pid == 0) {
        std::fprintf(stderr, "usage: %s <pid> <address>...\n", argv[0]);
        return 2;
    }
    // No debuginfod: a crash report never waits on the network, nor tells it what crashed.
    unsetenv("DEBUGINFOD_URLS");
    char* debuginfoPath = nullptr;  // the default places: beside the object, /usr/lib/debug
    const Dwfl_Callbacks callbacks{.find_elf = dwfl_linux_proc_find_elf,
                                   .find_debuginfo = dwfl_standard_find_debuginfo,
                                   .section_address = nullptr,
                                   .debuginfo_path = &debuginfoPath};
    Dwfl* dwfl = dwfl_begin(&callbacks);
    if (dwfl == nullptr || dwfl_linux_proc_report(dwfl, static_cast<pid_t>(pid)) != 0 ||
        dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "%s: the objects of process %" PRIu64 " cannot be listed: %s\n",
                     argv[0], pid, dwfl_errmsg(-1));
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        std::uint64_t address = 0;
        if (!ParseNumber(argv[i], 16, address)) {
            std::fprintf(stderr, "%s: not an address: %s\n", argv[0], argv[i]);
            continue;
        }
        PrintFrame(dwfl, i - 2, address, i > 2);
    }
    dwfl_end(dwfl);
    return 0;
}
