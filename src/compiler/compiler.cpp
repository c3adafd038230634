// The configuration compiler: the files of a configuration in, the converter's four bank images out.
#include "compiler/compiler.h"

#include "common/byte_writer.h"
#include "common/file_set.h"
#include "compiler/compiler_params.h"
#include "compiler/image_records.h"
#include "compiler/mbus_section.h"
#include "compiler/snmp_section.h"
#include "mbus/mbus_file.h"

namespace cfx {
namespace {

constexpr std::size_t kSecondBase = kBlockSize + 1;

std::string_view asText(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

Result<BankImages> compileConfiguration(const ProjectFiles& files)
{
    ImageRecords records;
    auto params = readCompilerParams(files.parGen);
    if (!params)
        return Error{params.error()};
    const bool variableMap = *params && (*params)->variableMap;
    // M_Bus.xml feeds the M-Bus section and, with the fixed map, the SNMP table: it is parsed once for both.
    pugi::xml_document network;
    if (const Status loaded = openNetworkFile(network, files.mBus); !loaded)
        return Error{loaded.error()};
    auto nodes = readCompiledNetwork(network, files.mBus, variableMap);
    if (!nodes)
        return Error{nodes.error()};
    const auto snmpRecords = variableMap ? variableMapRecords(files.snmpTrap) : fixedMapRecords(network, files.mBus);
    if (!snmpRecords)
        return Error{snmpRecords.error()};
    if (*params)
        if (const Status applied = applyToRecords(**params, records, files.parGen); !applied)
            return Error{applied.error()};

    ByteWriter model(records.model);
    writeSnmpTableFields(model, snmpRecords->size(), variableMap);

    std::vector<std::uint8_t> buffer(kSectionBufferSize, 0);
    ByteWriter section(buffer);
    BankImages images;
    section.u8(0, kSectionMarker);
    const std::size_t firstEnd = buildMBusSection(section, 1, *nodes, *params);
    const auto block1 = parameterBlock(records.model);
    images.bank1.assign(block1.begin(), block1.end());
    if (section.ok())
        images.bank2.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(firstEnd));

    section.u8(kBlockSize, kSectionMarker);
    const std::size_t secondEnd = buildMBusSection(section, kSecondBase, *nodes, *params);
    const auto block0 = parameterBlock(records.general);
    section.bytes(0, block0);
    if (!section.ok())
        return Error{"The M-Bus network is too large for the converter's configuration image (" +
                     std::to_string(kSectionBufferSize) + " bytes)"};
    images.bank.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(secondEnd));
    images.bank3 = serialiseSnmpTable(*snmpRecords, variableMap);
    return images;
}

Status writeBanks(const std::filesystem::path& binFolder, const BankImages& images)
{
    return replaceFileSet(binFolder,
                          {{"bank.bin", asText(images.bank)},
                           {"bank1.bin", asText(images.bank1)},
                           {"bank2.bin", asText(images.bank2)},
                           {"bank3.bin", asText(images.bank3)}},
                          FileMode::Private);
}

} // namespace cfx
