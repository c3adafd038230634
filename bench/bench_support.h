// What the benchmarks share: a scratch folder, generated networks and projects, and the process's read count.
#pragma once

#include "mbus/data_area.h"
#include "mbus/mbus_file.h"
#include "params/par_gen.h"
#include "snmp/snmp_table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace cfx::bench {

// A fresh folder below the system's temporary folder, removed with the object.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "cfx-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a scratch folder");
        m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Values as a scan saves them, so every loader and writer sees attributes with real content.
inline TVariabile benchVariable(int index, int dimension)
{
    TVariabile v;
    v.Enable = true;
    v.Description = "Energy value " + std::to_string(index);
    v.Type_Of_Data = 1;
    v.Function_Field = 0;
    v.Dimension = dimension;
    v.Unita = 3;
    v.Storage_Number = static_cast<std::uint32_t>(index % 4);
    v.Var.CommName = "public";
    v.Var.Timer = 60;
    v.Var.Desc = "val" + std::to_string(index);
    v.Var.IP_Add = "192.168.0.10";
    return v;
}

// `meters` meters of `variables` values each; dimension 0 is one byte, 2 four bytes.
inline Network benchNetwork(int meters, int variables, int dimension, bool nodeObjects)
{
    Network network;
    network.reserve(static_cast<std::size_t>(meters));
    for (int m = 0; m < meters; ++m) {
        TNodo node;
        node.Description = "Meter " + std::to_string(m + 1);
        node.Node_ID_Primary = m % 250 + 1;
        node.Node_ID_Secondary = 10000000 + m;
        node.Node_ID_Type = m >= 250 ? 1 : 0; // primary addresses run out after 250
        node.Node_State = nodeObjects ? 1 : 0;
        node.Ident_Num = nodeObjects ? 1 : 0;
        node.NS.CommName = node.IN.CommName = "public";
        node.NS.Desc = "ns" + std::to_string(m);
        node.IN.Desc = "in" + std::to_string(m);
        for (int i = 0; i < variables; ++i)
            node.Var_List.push_back(benchVariable(m * variables + i, dimension));
        network.push_back(std::move(node));
    }
    return network;
}

// The full access table: 256 enabled rows, each publishing four bytes of the data area.
inline SnmpTable fullSnmpTable()
{
    SnmpTable table;
    for (int i = 0; i < kSnmpRows; ++i) {
        SnmpRow& r = table.rows[static_cast<std::size_t>(i)];
        using namespace snmp_col;
        r[Enable] = "Y";
        r[Community] = "public";
        r[Type] = "INT";
        r[OnChange] = "Y";
        r[OnCmd] = "N";
        r[OnTimer] = "Y";
        r[Time] = "60";
        r[Position] = std::to_string(i * 4);
        r[StartBit] = "0";
        r[NumBits] = "32";
        r[Description] = "object" + std::to_string(i);
        r[IpAddress] = "192.168.0.10";
        r[Conversion] = "None";
        r[Mnemonic] = "obj" + std::to_string(i);
    }
    renumber(table);
    return table;
}

inline void ensure(const Status& status)
{
    if (!status)
        throw std::runtime_error(status.error());
}

// The largest variable-map configuration: 1024 one-byte values over 64 meters and the full access table.
inline void writeMaximalVariableMapProject(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "bin");
    ParGen p;
    p.variableMap = true;
    ensure(saveParGen(folder / "ParGen.xml", p));
    const Network network = benchNetwork(64, 16, 0, false);
    if (data_area::Calcola_Byte_Usati(network) != data_area::kSize)
        throw std::logic_error("the variable-map network must fill the data area exactly");
    ensure(saveNetworkFile(folder / "M_Bus.xml", network));
    ensure(saveSnmpTrapFile(folder / "SNMP_Trap.xml", fullSnmpTable()));
}

// The largest fixed-map configuration: 128 meters publishing their state, identification number and 14 values,
// 2048 objects in all.
inline void writeMaximalFixedMapProject(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "bin");
    ensure(saveParGen(folder / "ParGen.xml", ParGen{}));
    ensure(saveNetworkFile(folder / "M_Bus.xml", benchNetwork(128, 14, 2, true)));
}

inline std::uintmax_t projectBytes(const std::filesystem::path& folder)
{
    std::uintmax_t total = 0;
    std::error_code ec;
    for (const char* name : {"ParGen.xml", "M_Bus.xml", "SNMP_Trap.xml"})
        if (std::filesystem::exists(folder / name, ec))
            total += std::filesystem::file_size(folder / name);
    return total;
}

// Bytes this process has read through read(2) so far (the kernel's count in /proc/self/io).
inline std::uint64_t bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

} // namespace cfx::bench
