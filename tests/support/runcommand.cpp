#include "support/runcommand.h"

#include <fstream>
#include <iterator>

#include "support/childprocess.h"
#include "support/tempdir.h"

namespace testsupport {

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options) {
    TempDir dir;
    CommandResult result;
    {
        ChildProcess child({.argv = argv,
                            .logFile = dir.Path() / "stderr",
                            .outputFile = dir.Path() / "stdout",
                            .input = options.input,
                            .environment = options.environment});
        result.exitCode = child.Wait(options.timeout);
        if (!result.exitCode) child.Terminate(std::chrono::seconds(1));
    }
    result.output = ReadAll(dir.Path() / "stdout");
    result.errors = ReadAll(dir.Path() / "stderr");
    return result;
}

}  // namespace testsupport
