// The shipped example configuration, copied into a test's folder and compiled into its bin folder.
#pragma once

#include "app/projects.h"
#include "compiler/compiler.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace cfx::test {

// The copy's folder; the failure is the test's when it does not compile.
inline std::filesystem::path compiledExample(const std::filesystem::path& folder)
{
    const std::filesystem::path project = folder / "boiler-room";
    std::filesystem::copy(std::filesystem::path(CFX_SOURCE_DIR) / "data" / "examples" / "boiler-room", project);
    const auto banks = compileConfiguration(projectFilesOf(project));
    EXPECT_TRUE(banks) << banks.error();
    std::filesystem::create_directory(project / "bin");
    if (banks) {
        EXPECT_TRUE(writeBanks(project / "bin", *banks));
    }
    return project;
}

} // namespace cfx::test
