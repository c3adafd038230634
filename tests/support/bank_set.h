// The bank files of a small configuration (SNMPv2c, no meters) named by its station, as a load carries them.
#pragma once

#include "compiler/compiler.h"
#include "params/par_gen.h"
#include "sim/load/boot_receiver.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cfx::test {

inline std::vector<sim::LoadedFile> bankSetOf(const std::string& station)
{
    TempDir project;
    ParGen parameters;
    parameters.snmpVersion = 2;
    parameters.stationName = station;
    EXPECT_TRUE(saveParGen(project / "ParGen.xml", parameters));
    writeBytes(project / "M_Bus.xml", "<M-Bus_Network/>");
    auto images = compileConfiguration(projectFilesOf(project.path()));
    EXPECT_TRUE(images) << images.error();
    std::vector<sim::LoadedFile> files;
    if (!images)
        return files;
    const auto bytes = bankFileBytes(*images);
    for (std::size_t i = 0; i < kBankFileNames.size(); ++i)
        files.push_back({kBankFileNames[i], 0, *bytes[i]});
    return files;
}

} // namespace cfx::test
