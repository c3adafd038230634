// The configuration compiler: the files of a configuration in, the converter's four bank images out.
#include "compiler/compiler.h"

#include "common/file_set.h"
#include "compiler/compiler_params.h"
#include "compiler/mbus_section.h"
#include "compiler/record_layout.h"
#include "compiler/snmp_section.h"
#include "mbus/mbus_file.h"

namespace cfx {
namespace {

// This is a view, not a copy: the vector must stay alive and unchanged while the text is in use.
std::string_view asText(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Error failedOn(CompiledFile file, CompiledFile* failedFile, const std::string& message)
{
    if (failedFile)
        *failedFile = file;
    return Error{message};
}

} // namespace

// The parameters are read first because their map setting decides where the SNMP objects come
// from. The first failure ends the compile, and `failedFile` is left untouched on success.
Result<ConfigurationImage> compileImage(const ProjectFiles& files, CompiledFile* failedFile)
{
    auto image = readCompilerParams(files.parGen);
    if (!image)
        return failedOn(CompiledFile::ParGen, failedFile, image.error());
    const bool variableMap = image->model.variableMap;
    // M_Bus.xml feeds the M-Bus section and, with the fixed map, the SNMP table: it is parsed once for both.
    pugi::xml_document network;
    if (const Status loaded = openNetworkFile(network, files.mBus); !loaded)
        return failedOn(CompiledFile::MBus, failedFile, loaded.error());
    auto nodes = readCompiledNetwork(network, files.mBus, variableMap);
    if (!nodes)
        return failedOn(CompiledFile::MBus, failedFile, nodes.error());
    auto objects = variableMap ? variableMapRecords(files.snmpTrap) : fixedMapRecords(network, files.mBus);
    if (!objects)
        return failedOn(variableMap ? CompiledFile::SnmpTrap : CompiledFile::MBus, failedFile, objects.error());
    // This is more than a check: it also widens the privacy key to its field. It comes after the
    // other files, so their errors are reported before a text that is too long.
    if (const Status fits = fitParameterTexts(*image, files.parGen); !fits)
        return failedOn(CompiledFile::ParGen, failedFile, fits.error());

    image->section.nodes = std::move(*nodes);
    // There is a trailer only when a parameter file was applied. The count comes from the image
    // because `nodes` has been moved from.
    if (image->section.trailer)
        image->section.trailer->nodeCount = static_cast<std::uint8_t>(image->section.nodes.size());
    // The size must be read before the objects are moved away below.
    image->model.readTableCount = static_cast<std::uint32_t>(objects->size());
    image->model.writeTableCount = 0;
    image->model.snmpTableAddress = kSnmpTableLoadAddress;
    image->objects = std::move(*objects);
    return image;
}

Result<BankImages> compileConfiguration(const ProjectFiles& files, CompiledFile* failedFile)
{
    const auto image = compileImage(files, failedFile);
    if (!image)
        return Error{image.error()};
    auto banks = writeConfigurationImage(*image);
    // All files were read by now, so no single one is to blame; None replaces whatever the
    // caller's variable held.
    if (!banks && failedFile)
        *failedFile = CompiledFile::None;
    return banks;
}

Status writeBanks(const std::filesystem::path& binFolder, const BankImages& images)
{
    std::vector<NamedBytes> files;
    const auto bytes = bankFileBytes(images);
    // Names and bytes are paired by index, so both lists must keep the same order.
    for (std::size_t i = 0; i < kBankFileNames.size(); ++i)
        files.push_back({kBankFileNames[i], asText(*bytes[i])});
    return replaceFileSet(binFolder, files, FileMode::Private);
}

} // namespace cfx
