#include "support/runcommand.h"

#include "support/childprocess.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace testsupport {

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
    result.output = ReadFile(dir.Path() / "stdout");
    result.errors = ReadFile(dir.Path() / "stderr");
    return result;
}

}  // namespace testsupport
