// The subcommands of cfx4051-cli; each returns the process exit status.
#pragma once

#include <string>
#include <vector>

namespace cfx::cli {

using Arguments = std::vector<std::string>;

int compileCommand(const Arguments& args);
int mibCommand(const Arguments& args);
int decodeCommand(const Arguments& args);
int scanCommand(const Arguments& args);
int jobCommand(const Arguments& args);
int loadCommand(const Arguments& args);
int inspectCommand(const Arguments& args);
int liveCommand(const Arguments& args);

} // namespace cfx::cli
