// The image written and read back: random models come back whole through the bank files; compiled samples read
// back as the model they were compiled from; damaged bank files are refused with the file and the byte.
#include "compiler/compiler.h"
#include "compiler/image_reader.h"
#include "compiler/image_records.h"
#include "params/par_gen.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

using namespace cfx;
using cfx::test::TempDir;

namespace {

// The source of all random values. The start value fixes the sequence, so the number of a failing
// image is enough to build it again with the same standard library. Values are drawn in program
// order: adding or moving a draw changes the rest of that image.
class Random {
public:
    explicit Random(unsigned start) : m_engine(start) {}

    template <typename T = std::uint32_t> T number(std::uint64_t low = 0, std::uint64_t high = ~std::uint64_t{0})
    {
        // The upper limit is cut to what T can hold, so number<std::uint8_t>() gives 0 to 255
        // without an argument. The draw is made in 64 bits because the standard distribution does
        // not support 8-bit types. low must not be above the cut limit.
        const std::uint64_t top = std::min<std::uint64_t>(high, std::numeric_limits<T>::max());
        return static_cast<T>(std::uniform_int_distribution<std::uint64_t>(low, top)(m_engine));
    }
    bool chance(int percent) { return number(1, 100) <= static_cast<std::uint32_t>(percent); }
    std::vector<std::uint8_t> bytes(std::size_t low, std::size_t high, std::uint8_t lowest = 0)
    {
        // Both limits are included, so bytes(16, 16) gives exactly 16 bytes and bytes(0, n) may be
        // empty. lowest bounds the values and not the length.
        std::vector<std::uint8_t> out(number<std::size_t>(low, high));
        for (std::uint8_t& b : out)
            b = number<std::uint8_t>(lowest);
        return out;
    }
    // A text as the reader gives it back: no zero byte, as that ends the text.
    std::string text(std::size_t width)
    {
        const std::vector<std::uint8_t> b = bytes(0, width, 1);
        return {b.begin(), b.end()};
    }
    Ipv4Settings ipv4()
    {
        // The three parts are drawn in full, with no regard to whether they make a usable address
        // or mask. The reader is expected to hand back any bytes here.
        Ipv4Settings s;
        for (auto* part : {&s.address, &s.mask, &s.gateway})
            for (std::uint8_t& b : *part)
                b = number<std::uint8_t>();
        return s;
    }

private:
    std::mt19937_64 m_engine;
};

VariableImage randomVariable(Random& r)
{
    VariableImage v;
    v.type = r.number<std::uint8_t>();
    v.function = r.number<std::uint8_t>();
    v.dataField = r.number<std::uint8_t>();
    v.start = r.number<std::uint16_t>();
    v.end = r.number<std::uint16_t>();
    v.unit = r.number<std::uint8_t>();
    v.storageNumber = r.number();
    v.tariff = r.number();
    v.vife = r.number<std::uint8_t>();
    v.flags = r.number<std::uint8_t>();
    v.length = r.number<std::uint8_t>();
    // The length of the text is stored in one byte, so 255 is the longest that fits. It is drawn
    // now and then, while short texts keep most images small.
    v.vifText = r.bytes(0, r.chance(10) ? 255 : 4);
    v.position = r.number<std::uint8_t>();
    v.postOperation = r.number<std::uint8_t>();
    return v;
}

NodeImage randomNode(Random& r)
{
    NodeImage n;
    n.secondary = r.number<std::uint8_t>();
    n.address = r.number();
    n.sendSndNke = r.number<std::uint8_t>();
    n.resetApp = r.number<std::uint8_t>();
    n.nodeState = r.number<std::uint8_t>();
    n.nodeStateAddress = r.number<std::uint16_t>();
    n.identNum = r.number<std::uint8_t>();
    n.identAddress = r.number<std::uint16_t>();
    n.bcdToInt = r.number<std::uint8_t>();
    n.swap = r.number<std::uint8_t>();
    n.listType = r.number<std::uint8_t>();
    n.framesToRead = r.number<std::uint8_t>();
    // A node without variables is drawn too; it must keep its place among the others when read
    // back. The count is drawn once, before the variables take their own values.
    for (auto count = r.number(0, 4); count > 0; --count)
        n.variables.push_back(randomVariable(r));
    return n;
}

TrailerImage randomTrailer(Random& r, std::size_t nodes)
{
    TrailerImage t;
    t.ipv4 = r.ipv4();
    t.gatewayEnabled = r.number<std::uint8_t>();
    t.port = r.number<std::uint16_t>();
    t.dataAreaSize = r.number<std::uint16_t>();
    t.baudIndex = r.number<std::uint8_t>();
    t.parityIndex = r.number<std::uint8_t>();
    t.requestDelay = r.number();
    // The reader refuses a trailer whose count differs from the node records in the section, so
    // this one value is not random. It is a single byte, which limits an image to 255 nodes.
    t.nodeCount = static_cast<std::uint8_t>(nodes);
    t.workingMode = r.number<std::uint8_t>();
    t.nodeStateErrorCode = r.number<std::uint8_t>();
    return t;
}

SnmpRecord randomObject(Random& r)
{
    SnmpRecord s;
    s.address = r.number<std::uint16_t>(1); // a record in use is never all zero
    s.firstBit = r.number<std::uint16_t>();
    s.bits = r.number<std::uint16_t>();
    s.conversion = r.number<std::uint8_t>();
    s.flags = r.number<std::uint8_t>();
    s.period = r.number();
    // Up to the full 16 bytes, where no padding follows to mark the end. Zero bytes inside the
    // text are allowed and must survive.
    s.community = r.bytes(0, 16);
    s.description = r.bytes(0, 16);
    // Trailing zero bytes are padding to a reader.
    for (auto* text : {&s.community, &s.description})
        if (!text->empty())
            text->back() = r.number<std::uint8_t>(1);
    s.destination = r.number();
    return s;
}

// Any image the reader accepts: with a parameter file both records carry the same settings, without one they keep
// their initial addresses.
ConfigurationImage randomImage(Random& r)
{
    ConfigurationImage c;
    // Now and then as many as 255 nodes, the most the trailer's one-byte count can express.
    for (auto count = r.number(0, r.chance(10) ? 255 : 5); count > 0; --count)
        c.section.nodes.push_back(randomNode(r));
    const bool withParameters = r.chance(80);
    // Nodes may be present without a parameter file, and the section then simply has no trailer.
    // The count has to be taken after the nodes are drawn.
    if (withParameters)
        c.section.trailer = randomTrailer(r, c.section.nodes.size());

    GeneralRecordImage& g = c.general;
    ModelRecordImage& m = c.model;
    g.ipv4 = withParameters ? r.ipv4() : ipv4Settings(general::kInitialAddresses);
    g.stationName = r.text(general::kStationName.width);
    g.baudRate = r.number();
    // The general record has 16 bits for the parity and the model record 8. With parameters the
    // two must agree, so the value stays within 255 and the cast below loses nothing: 300 would
    // become 44 and be refused as a mismatch.
    g.parity = r.number<std::uint16_t>(0, withParameters ? 255 : 65535);
    g.dataAreaSize = r.number();
    g.auxIntWidth = r.number();
    // The reader compares addresses, station name, baud rate and parity of the two records when
    // there are parameters. Without them the addresses must be the initial ones, and the other
    // three are free to differ.
    m.ipv4 = withParameters ? g.ipv4 : ipv4Settings(model::kInitialAddresses);
    m.stationName = withParameters ? g.stationName : r.text(model::kStationName.width);
    m.baudRate = withParameters ? g.baudRate : r.number();
    m.parity = withParameters ? static_cast<std::uint8_t>(g.parity) : r.number<std::uint8_t>();
    m.variableMap = r.chance(50);
    m.snmpFlags = r.number();
    m.user = r.text(model::kUser.width);
    m.authPassPhrase = r.text(model::kAuthority.width);
    // Always the full 16 bytes: this is a key and not a text, so zeros in it and at its end are
    // kept.
    m.privacy = r.bytes(16, 16);
    m.contact = r.text(model::kContact.width);
    m.location = r.text(model::kLocation.width);

    // The number of SNMP records allowed depends on the map style, so variableMap must be drawn
    // before this line.
    const std::size_t capacity = m.variableMap ? snmp_record::kReadTableCapacity : snmp_record::kFixedMapCapacity;
    // A completely full table is tried occasionally; otherwise up to six records are used.
    for (auto count = r.number(0, r.chance(5) ? capacity : 6); count > 0; --count)
        c.objects.push_back(randomObject(r));
    // The count must match the records, and the address must be the fixed one. The reader refuses
    // an image where either is wrong.
    m.readTableCount = static_cast<std::uint32_t>(c.objects.size());
    m.snmpTableAddress = kSnmpTableLoadAddress;
    return c;
}

} // namespace

TEST(ImageReader, RandomImagesReadBackAsWritten)
{
    // Start values from 1 to 300, so each run sees the same images.
    for (unsigned draw = 1; draw <= 300; ++draw) {
        SCOPED_TRACE("image " + std::to_string(draw));
        Random random(draw);
        const ConfigurationImage written = randomImage(random);
        const auto banks = writeConfigurationImage(written);
        ASSERT_TRUE(banks) << banks.error();
        const auto read = readConfigurationImage(*banks);
        ASSERT_TRUE(read) << read.error();
        // The parts are compared one by one, so that a failure shows which of them changed.
        EXPECT_EQ(read->general, written.general);
        EXPECT_EQ(read->model, written.model);
        EXPECT_EQ(read->section.trailer, written.section.trailer);
        // Must stop here on a difference, as the loop indexes both lists with the same number.
        ASSERT_EQ(read->section.nodes.size(), written.section.nodes.size());
        for (std::size_t i = 0; i < written.section.nodes.size(); ++i)
            EXPECT_EQ(read->section.nodes[i], written.section.nodes[i]) << "node " << i;
        EXPECT_EQ(read->objects, written.objects);
        // One broken image tells enough; without this the same fault could be printed up to 300
        // times.
        if (HasFailure())
            return;
    }
}

TEST(ImageWriter, RefusesWhatTheImageCannotHold)
{
    Random random(1);
    ConfigurationImage longText = randomImage(random);
    // One character more than the field can hold. The writer must refuse it and not cut the text.
    longText.model.contact = std::string(model::kContact.width + 1, 'c');
    ConfigurationImage tooLarge = randomImage(random);
    tooLarge.section.nodes.assign(1, NodeImage{});
    // As many variable records as fit the buffer on their own. At 27 bytes each they leave 26 at
    // most, too little for the 9 bytes of the header and the 23 of the node record.
    tooLarge.section.nodes[0].variables.assign(kSectionBufferSize / variable_record::kSize, VariableImage{});
    const auto text = writeConfigurationImage(longText);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "A text of the configuration is longer than its field in the converter's records");
    const auto size = writeConfigurationImage(tooLarge);
    ASSERT_FALSE(size);
    EXPECT_NE(size.error().find("too large"), std::string::npos) << size.error();
}

namespace {

// Two meters, three variables, one VIF text: bank2.bin has its node records at 9 and 32, its variable records at
// 55, 82 and 109, the text at 136 and the trailer at 139; bank.bin has the same 2048 bytes further on.
ProjectFiles sampleFiles(const TempDir& dir, bool variableMap, bool withParameters)
{
    // SNMP version 2 needs no user, so the remaining defaults compile as they are.
    ParGen p;
    p.variableMap = variableMap;
    p.snmpVersion = 2;
    const ProjectFiles files = projectFilesOf(dir.path());
    // Without parameters nothing of p reaches the files. The variableMap argument then makes no
    // difference, and the defaults of the compiler apply.
    if (withParameters)
        test::writeBytes(files.parGen, parGenXml(p));
    // The type 21 variable supplies the single VIF text. The nodes have two variables and one, so
    // the second node's first variable is at 55 + 2 * 27 = 109.
    test::writeBytes(files.mBus,
                     "<M-Bus_Network><Nodo Descrizione=\"a\" ID_Primary=\"5\" Node_State=\"1\">"
                     "<Variabile Enable=\"1\" Type=\"21\" Fun_Field=\"0\" Dim=\"2\" VIF_ASCII=\"kWh\"/>"
                     "<Variabile Enable=\"1\" Type=\"0\" Fun_Field=\"0\" Dim=\"1\"/></Nodo>"
                     "<Nodo Descrizione=\"b\" ID_Primary=\"6\">"
                     "<Variabile Enable=\"1\" Type=\"2\" Fun_Field=\"0\" Dim=\"0\"/></Nodo></M-Bus_Network>");
    // Two enabled rows, which are the two SNMP objects expected with the variable map. The fixed
    // map gives four objects from the same files.
    test::writeBytes(files.snmpTrap, "<SNMP_Trap><SNMP_Trap_Read>"
                                     "<row Enable=\"Y\" Community_Name=\"public\" Type=\"INT\" NumBits=\"16\"/>"
                                     "<row Enable=\"Y\" Community_Name=\"public\" Type=\"String\" NumBits=\"4\"/>"
                                     "</SNMP_Trap_Read><SNMP_Trap_Write/></SNMP_Trap>");
    return files;
}

BankImages sample(bool variableMap, bool withParameters = true)
{
    // The folder is gone when this returns; the images live in memory and do not need it.
    TempDir dir;
    auto images = compileConfiguration(sampleFiles(dir, variableMap, withParameters));
    EXPECT_TRUE(images) << images.error();
    return images ? *images : BankImages{};
}

void setU32(std::vector<std::uint8_t>& bytes, std::size_t pos, std::uint32_t value)
{
    // Lowest byte first, as the bank files store numbers: 137 becomes 89 00 00 00. at() throws if
    // the position lies outside the bytes, so a wrong offset in a case cannot write elsewhere.
    for (int i = 0; i < 4; ++i)
        bytes.at(pos + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// A change to the model record that keeps its block checksum right.
void changeModel(BankImages& b, const std::function<void(std::vector<std::uint8_t>&)>& change)
{
    // The change comes first and the checksum is summed over the result. In the other order the
    // reader would stop at byte 2044 and never reach the field under test. bank1 must still have
    // its 2048 bytes.
    change(b.bank1);
    setU32(b.bank1, kChecksumOffset,
           blockChecksum(std::span<const std::uint8_t, kParameterBlockSize>(b.bank1.data(), kParameterBlockSize)));
}

} // namespace

// What the compiler makes of the files is the image the bank files give back.
TEST(ImageReader, TheSamplesReadBackAsCompiled)
{
    for (const bool variableMap : {false, true})
        for (const bool withParameters : {false, true}) {
            SCOPED_TRACE(std::string(variableMap ? "variable" : "fixed") + " map, " +
                         (withParameters ? "with" : "without") + " parameters");
            TempDir dir;
            const ProjectFiles files = sampleFiles(dir, variableMap, withParameters);
            // The model before it is written. compileConfiguration runs on the same files, so its
            // banks should read back as this very model.
            const auto compiled = compileImage(files);
            const auto banks = compileConfiguration(files);
            ASSERT_TRUE(compiled && banks);
            const auto image = readConfigurationImage(*banks);
            ASSERT_TRUE(image) << image.error();
            EXPECT_EQ(*image, *compiled);
            ASSERT_EQ(image->section.nodes.size(), 2u);
            // The letters of kWh are stored in reverse order and are not turned back by the
            // reader.
            EXPECT_EQ(image->section.nodes[0].variables[0].vifText, (std::vector<std::uint8_t>{'h', 'W', 'k'}));
            // The variable map is chosen in the parameter file, so without that file both styles
            // give the four objects of the fixed map.
            EXPECT_EQ(image->objects.size(), variableMap && withParameters ? 2u : 4u);
        }
}

TEST(ImageReader, DamageIsRefusedWithTheFileAndTheByte)
{
    using Banks = BankImages;
    // Each case changes a valid sample in one place and gives the start of the message. The bytes
    // follow from the sample's layout: the second node's variable position is at 32 + 7 = 39, the
    // first text's length at 55 + 20 = 75. Shortening that text to 2 makes the second variable
    // wrong, at 82 + 21 = 103, since its text should now be at 136 + 2 = 138. Damage in bank2.bin
    // is reported as such, before the comparison with the copy in bank.bin.
    const struct {
        bool variableMap;
        std::function<void(Banks&)> damage;
        const char* expected;
    } cases[] = {
        {false, [](Banks& b) { b.bank1.resize(2000); },
         "bank1.bin: byte 2000: the file ends inside its 2048-byte parameter block"},
        {false, [](Banks& b) { b.bank1.push_back(0); }, "bank1.bin: byte 2048: the file runs on"},
        {false, [](Banks& b) { b.bank1[100] ^= 1; }, "bank1.bin: byte 2044: the block checksum is "},
        {false, [](Banks& b) { changeModel(b, [](auto& m) { m[model::kMapStyle.offset] = 2; }); },
         "bank1.bin: byte 876: map style 2"},
        {false, [](Banks& b) { changeModel(b, [](auto& m) { setU32(m, model::kSnmpTableAddress2.offset, 0x80001); }); },
         "bank1.bin: byte 772: the SNMP table address is 0x80001, not 0x80000"},
        {true, [](Banks& b) { changeModel(b, [](auto& m) { setU32(m, model::kReadTableCount.offset, 257); }); },
         "bank1.bin: byte 760: the SNMP read table counts 257 records; it holds 256"},
        {false, [](Banks& b) { changeModel(b, [](auto& m) { setU32(m, model::kWriteTableCount.offset, 1); }); },
         "bank1.bin: byte 764:"},
        {false, [](Banks& b) { b.bank2.clear(); }, "bank2.bin: byte 0: the file ends before the section marker"},
        {false, [](Banks& b) { b.bank2[0] = 0xC1; }, "bank2.bin: byte 0: the section marker is 0xC1, not 0xC0"},
        {false, [](Banks& b) { b.bank2.resize(5); },
         "bank2.bin: byte 5: the file ends inside the M-Bus section header"},
        {false, [](Banks& b) { setU32(b.bank2, 1, 10); }, "bank2.bin: byte 1: the first node record is at 10"},
        {false, [](Banks& b) { b.bank2.resize(100); }, "bank2.bin: byte 5: the trailer position 139 lies outside"},
        {false, [](Banks& b) { b.bank2.resize(164); }, "bank2.bin: byte 139: 25 bytes follow the VIF texts"},
        {false, [](Banks& b) { b.bank2.push_back(0); }, "bank2.bin: byte 139: 27 bytes follow the VIF texts"},
        {false, [](Banks& b) { setU32(b.bank2, 5, 20); },
         "bank2.bin: byte 9: the node record runs past the trailer position 20"},
        {false, [](Banks& b) { setU32(b.bank2, 9 + 7, 54); },
         "bank2.bin: byte 16: the first variable record at 54 does not follow whole node records"},
        {false, [](Banks& b) { setU32(b.bank2, 32 + 7, 110); },
         "bank2.bin: byte 39: the node's first variable record is at 110, not at 109"},
        {false, [](Banks& b) { b.bank2[32 + 5] = 200; },
         "bank2.bin: byte 37: 200 variable records from 109 run past the trailer position 139"},
        {false, [](Banks& b) { setU32(b.bank2, 55 + 21, 137); },
         "bank2.bin: byte 76: the VIF text is at 137, not at 136"},
        {false, [](Banks& b) { b.bank2[55 + 20] = 4; },
         "bank2.bin: byte 75: the VIF text of 4 bytes at 136 runs past the trailer position 139"},
        {false, [](Banks& b) { b.bank2[55 + 20] = 2; }, "bank2.bin: byte 103: the VIF text is at 139, not at 138"},
        {false, [](Banks& b) { setU32(b.bank2, 5, 140); },
         "bank2.bin: byte 5: the trailer position 140 does not follow the last VIF text at 139"},
        {false, [](Banks& b) { b.bank2[139 + 23] = 3; },
         "bank2.bin: byte 162: the trailer counts 3 node records, the section holds 2"},
        {false, [](Banks& b) { b.bank.resize(1000); }, "bank.bin: byte 1000: the file ends inside"},
        {false, [](Banks& b) { b.bank[2044] ^= 1; }, "bank.bin: byte 2044: the block checksum"},
        {false, [](Banks& b) { b.bank.resize(2048); }, "bank.bin: byte 2048: the file ends before the section marker"},
        {false, [](Banks& b) { b.bank[2048] = 0; }, "bank.bin: byte 2048: the section marker is 0x0, not 0xC0"},
        {false, [](Banks& b) { setU32(b.bank, 2049, 9); }, "bank.bin: byte 2049: the first node record is at 9"},
        {false, [](Banks& b) { b.bank[2048 + 55 + 8] ^= 1; },
         "bank.bin: byte 2111: the M-Bus section differs from its copy in bank2.bin"},
        {false, [](Banks& b) { b.bank.resize(2048 + 139); }, "bank.bin: byte 2187: the M-Bus section differs"},
        {false, [](Banks& b) { b.bank3.pop_back(); },
         "bank3.bin: byte 191: the file holds 191 bytes where the record count at bank1.bin byte 760 gives 192"},
        {true, [](Banks& b) { b.bank3.push_back(0); }, "bank3.bin: byte 24576: the file holds 24577 bytes"},
        {true, [](Banks& b) { b.bank3.back() = 1; },
         "bank3.bin: byte 24575: a byte beyond the 2 records in use is not zero"},
        // Files of two configurations: the model record of one, the general record of another; a table with fewer
        // records than the model counts.
        {false, [](Banks& b) { changeModel(b, [](auto& m) { m[model::kAddresses.offset + 3] ^= 1; }); },
         "bank1.bin: byte 40: the IP address, subnet mask or gateway differs from the general record of bank.bin "
         "(byte 40): the two files are not of one configuration"},
        {false, [](Banks& b) { changeModel(b, [](auto& m) { m[model::kStationName.offset] = 'X'; }); },
         "bank1.bin: byte 344: the station name differs from the general record of bank.bin (byte 80)"},
        {true, [](Banks& b) { changeModel(b, [](auto& m) { setU32(m, model::kBaudRate.offset, 123456); }); },
         "bank1.bin: byte 508: the baud rate differs"},
        {false, [](Banks& b) { changeModel(b, [](auto& m) { m[model::kParity.offset] ^= 1; }); },
         "bank1.bin: byte 523: the parity differs"},
        {false,
         [](Banks& b) {
             // Saved before b is replaced as a whole. Both samples have a fixed map with four
             // objects, so the other bank files still fit the count in this record, and the
             // addresses are what the reader objects to.
             const auto withParameters = b.bank1;
             b = sample(false, false);
             b.bank1 = withParameters;
             // The record is altered with its checksum kept right, so that the reader gets as far
             // as comparing addresses.
             changeModel(b, [](auto& m) { m[model::kAddresses.offset] ^= 1; });
         },
         "bank1.bin: byte 40: the configuration has no parameters (bank.bin), but its addresses are not the initial "
         "ones"},
        {true, [](Banks& b) { std::fill(b.bank3.begin() + 48, b.bank3.begin() + 96, 0); },
         "bank3.bin: byte 48: record 2 of the 2 that bank1.bin counts is empty"},
    };
    // Compiled once for all cases; each case then damages its own copy. Index 1 is the variable
    // map.
    const BankImages samples[] = {sample(false), sample(true)};
    for (const auto& c : cases) {
        BankImages banks = samples[c.variableMap ? 1 : 0];
        c.damage(banks);
        const auto image = readConfigurationImage(banks);
        // Stops the test if a damaged image is accepted, as there would be no error to read.
        ASSERT_FALSE(image) << c.expected;
        // Only the beginning is compared. The file and the byte come first in a message, so they
        // are checked in full, while a longer ending is allowed, such as the checksum values.
        EXPECT_EQ(image.error().substr(0, std::strlen(c.expected)), c.expected);
    }
}

TEST(ImageReader, ReadsTheBankFilesOfAFolder)
{
    TempDir dir;
    const BankImages banks = sample(true);
    // The bank files go straight into this folder, with no bin folder in between, so the reader
    // must be given the same path.
    ASSERT_TRUE(writeBanks(dir.path(), banks));
    // The overload that takes a folder must give the same model as the one that takes bytes, which
    // serves as the reference here.
    const auto fromFiles = readConfigurationImage(dir.path());
    const auto fromMemory = readConfigurationImage(banks);
    ASSERT_TRUE(fromFiles) << fromFiles.error();
    EXPECT_EQ(fromFiles->model, fromMemory->model);
    EXPECT_EQ(fromFiles->section, fromMemory->section);

    // The other three files are intact, so the message has to name the one that is gone.
    std::filesystem::remove(dir / "bank3.bin");
    auto missing = readConfigurationImage(dir.path());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("bank3.bin"), std::string::npos) << missing.error();
    // A folder under the file's name exists and so is not missing. It gets a message of its own
    // and is not read as an empty file.
    std::filesystem::create_directory(dir / "bank3.bin");
    missing = readConfigurationImage(dir.path());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("bank3.bin: it is not a regular file"), std::string::npos) << missing.error();
}
