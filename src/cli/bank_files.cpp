// A configuration compiled into the bank files of its bin folder, as compile and load write them.
#include "cli/bank_files.h"

#include "app/projects.h"
#include "common/atomic_file.h"
#include "compiler/compiler.h"

namespace cfx::cli {

Status compileIntoBin(const std::filesystem::path& folder)
{
    const ProjectFiles files = projectFilesOf(folder);
    const auto images = compileConfiguration(files);
    if (!images)
        return Error{images.error()};
    // Only where nothing is: a link or a file in its place is the bank writer's to report.
    std::error_code ec;
    if (std::filesystem::symlink_status(files.bin, ec).type() == std::filesystem::file_type::not_found &&
        !std::filesystem::create_directory(files.bin, ec) && ec)
        return fileFailure(files.bin, "create", ec.value());
    return writeBanks(files.bin, *images);
}

} // namespace cfx::cli
