// A folder whose files change as one set, as the bank files of a configuration must.
#pragma once

#include "common/atomic_file.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cfx {

struct NamedBytes {
    std::string name;
    std::string_view bytes;
};

// Replaces the named files of an existing folder as one set. The new set is written, with the folder's other
// entries, into a fresh sibling folder, flushed, and exchanged with the folder in one step, so after any
// interruption or failure the folder holds the whole old set or the whole new set under the same path. The old
// folder is removed afterwards; leftovers of interrupted replacements are removed on the next one. Replacements of one
// folder take turns.
Status replaceFileSet(const std::filesystem::path& folder, const std::vector<NamedBytes>& files, FileMode mode);

// A new folder parent/PREFIXxxxxxx, its name unique, that only the user can enter; the error is the system's.
Result<std::filesystem::path> makePrivateFolder(const std::filesystem::path& parent, const std::string& prefix);

enum class SetFault { Fail, Kill };

// For fault tests: the step-th file operation (from 1) of every following replacement fails as a disk would, or
// kills the process; step 0 ends the faults.
void injectSetFault(int step, SetFault fault);

} // namespace cfx
