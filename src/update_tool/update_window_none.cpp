// A build without windows: the stand-in update tool always prints its report.
#include "update_tool/update_window_run.h"

namespace cfx {

std::optional<int> runUpdateJobInWindow(int, char**, const std::filesystem::path&)
{
    return std::nullopt;
}

} // namespace cfx
