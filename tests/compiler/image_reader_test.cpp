// The image read back: random configurations, stored as the configurator stores them, compiled and read again
// field by field; and damaged bank files refused with the file and the byte.
#include "compiler/image_reader.h"
#include "compiler/image_records.h"
#include "mbus/mbus_file.h"
#include "params/par_gen.h"
#include "snmp/snmp_table.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

using namespace cfx;
using cfx::test::TempDir;

namespace {

// A character as the files hold it (UTF-8) and as the image holds it (one byte).
struct Character {
    const char* utf8;
    std::uint8_t byte;
};
constexpr Character kLetters[] = {{"a", 'a'}, {"k", 'k'}, {"z", 'z'}, {"Q", 'Q'}, {"7", '7'}, {"0", '0'}};
constexpr Character kAnyText[] = {{"a", 'a'}, {"W", 'W'},  {"9", '9'},  {"_", '_'},
                                  {"-", '-'}, {"é", 0xE9}, {"°", 0xB0}, {"ß", 0xDF}};

struct Text {
    std::string utf8;
    std::vector<std::uint8_t> bytes;

    std::string byteString() const { return {bytes.begin(), bytes.end()}; }
    std::vector<std::uint8_t> first(std::size_t count) const
    {
        return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size()))};
    }
};

class Random {
public:
    explicit Random(unsigned start) : m_engine(start) {}

    std::int64_t number(std::int64_t low, std::int64_t high)
    {
        return std::uniform_int_distribution<std::int64_t>(low, high)(m_engine);
    }
    bool chance(int percent) { return number(1, 100) <= percent; }
    template <std::size_t N> Text text(std::size_t low, std::size_t high, const Character (&alphabet)[N])
    {
        Text t;
        for (auto n = number(static_cast<std::int64_t>(low), static_cast<std::int64_t>(high)); n > 0; --n) {
            const Character& c = alphabet[number(0, N - 1)];
            t.utf8 += c.utf8;
            t.bytes.push_back(c.byte);
        }
        return t;
    }
    std::string octet() { return std::to_string(number(0, 255)); }

private:
    std::mt19937 m_engine;
};

// A trap destination as typed, and the number the converter gets.
struct Destination {
    std::string text;
    std::uint32_t number = 0;
};

Destination randomDestination(Random& r)
{
    if (r.chance(10))
        return {};
    Destination d;
    for (int i = 0; i < 4; ++i) {
        const auto octet = static_cast<std::uint32_t>(r.number(0, 255));
        d.text += (i ? "." : "") + std::to_string(octet);
        d.number = d.number << 8 | octet;
    }
    return d;
}

// One SNMP object as the configuration files describe it.
struct Object {
    std::uint16_t address = 0, firstBit = 0, bits = 0;
    std::uint8_t conversion = 0, flags = 0;
    std::uint32_t period = 0;
    std::vector<std::uint8_t> community, description;
    std::uint32_t destination = 0;
};

Object randomTrap(Random& r, TrapSettings& trap)
{
    const Text community = r.text(0, 20, kLetters);
    const Text description = r.text(0, 20, kAnyText);
    const Destination destination = randomDestination(r);
    trap.CommName = community.utf8;
    trap.Desc = description.utf8;
    trap.IP_Add = destination.text;
    trap.OnTimer = r.chance(50);
    trap.OnChange = r.chance(50);
    trap.Timer = static_cast<std::int32_t>(r.number(0, 1000000));
    Object o;
    o.flags = trap.OnTimer ? snmp_record::kOnTimer : 0; // the fixed map carries no on-change setting
    o.period = static_cast<std::uint32_t>(trap.Timer);
    o.community = community.first(15);
    o.description = description.first(15);
    o.destination = destination.number;
    return o;
}

// A configuration in memory, with what its image must hold.
struct Configuration {
    std::optional<ParGen> parGen;
    Network network;
    std::optional<SnmpTable> access;

    // Expected, from the values above.
    GeneralRecordImage general;
    ModelRecordImage model;
    MbusSectionImage section;
    std::vector<Object> objects;
};

void randomParGen(Random& r, Configuration& c)
{
    ParGen p;
    for (auto* octets : {&p.ip, &p.mask, &p.gateway})
        for (std::string& o : *octets)
            o = r.octet();
    p.gatewayEnabled = r.chance(50);
    const Text station = r.text(0, 15, kLetters);
    const Text contact = r.text(0, 16, kAnyText);
    const Text location = r.text(0, 16, kAnyText);
    // Only settings an SNMPv3 agent can run compile: a user, pass phrases of at least 8 characters.
    const Text user = r.text(1, 19, kAnyText);
    const Text authority = r.text(8, 15, kAnyText);
    p.stationName = station.utf8;
    p.contact = contact.utf8;
    p.location = location.utf8;
    p.snmpVersion = static_cast<int>(r.number(1, 3));
    p.user = user.utf8;
    p.securityLevel = static_cast<SecurityLevel>(r.number(0, 2));
    p.authority = authority.utf8;
    p.authoritySha = r.chance(50);
    p.privacyAes = r.chance(50);
    p.privacyHex = r.chance(50);
    std::vector<std::uint8_t> key;
    if (p.privacyAes && p.privacyHex) {
        constexpr const char* kDigits = "0123456789abcdefABCDEF";
        for (auto n = r.number(8, 15); n > 0; --n) {
            const std::string pair = {kDigits[r.number(0, 21)], kDigits[r.number(0, 21)]};
            p.privacy += pair;
            key.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
        }
    } else {
        const Text privacy = r.text(8, 15, kAnyText);
        p.privacy = privacy.utf8;
        key = privacy.bytes;
    }
    p.variableMap = r.chance(50);
    p.singleSlaveMode = r.chance(20);
    p.meterBaud = static_cast<int>(r.number(0, 9));
    p.meterParity = static_cast<int>(r.number(0, 2));
    const auto delay = static_cast<std::uint32_t>(r.number(0, 864000));
    p.cyclicDelay = std::to_string(delay);
    const auto errorCode = static_cast<std::uint8_t>(r.number(0, 255));
    p.nodeStateErrorCode = std::to_string(errorCode);
    p.auxIntDim = static_cast<int>(r.number(0, 3));
    c.parGen = p;

    const auto octets = [](const std::array<std::string, 4>& texts) {
        std::array<std::uint8_t, 4> out{};
        std::ranges::transform(texts, out.begin(), [](const std::string& t) { return std::stoi(t); });
        return out;
    };
    const Ipv4Settings written{octets(p.ip), octets(p.mask), octets(p.gateway)};
    Ipv4Settings used = written;
    if (!p.gatewayEnabled)
        used.gateway = {255, 255, 255, 255};
    constexpr std::uint32_t kBauds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    const std::uint32_t baud = p.meterBaud < 8 ? kBauds[p.meterBaud] : 2400;
    const std::uint32_t parity = p.meterParity == 0 ? 0 : p.meterParity + 1;
    constexpr std::uint32_t kAuxWidths[] = {2, 4, 8, 2};
    c.general = {baud, static_cast<std::uint16_t>(parity), used, station.byteString(), 1024, kAuxWidths[p.auxIntDim]};

    ModelRecordImage& m = c.model;
    m.ipv4 = used;
    m.stationName = station.byteString();
    m.baudRate = baud;
    m.parity = static_cast<std::uint8_t>(parity);
    const bool v3 = p.snmpVersion == 3;
    const bool auth = v3 && p.securityLevel != SecurityLevel::NoAuthNoPriv;
    const bool priv = v3 && p.securityLevel == SecurityLevel::AuthPriv;
    m.snmpFlags = (p.snmpVersion == 1   ? 0x001
                   : p.snmpVersion == 2 ? 0x002
                                        : 0x004) |
                  (auth ? (p.authoritySha ? 0x090 : 0x050) : 0) | (priv ? (p.privacyAes ? 0x220 : 0x120) : 0);
    m.user = v3 ? user.byteString() : "";
    m.authPassPhrase = auth ? authority.byteString() : "";
    m.privacy = priv ? key : std::vector<std::uint8_t>{};
    m.privacy.resize(16);
    m.contact = contact.byteString();
    m.location = location.byteString();
    m.variableMap = p.variableMap;

    c.section.trailer = TrailerImage{written,
                                     p.gatewayEnabled,
                                     34964,
                                     1024,
                                     static_cast<std::uint8_t>(p.meterBaud),
                                     static_cast<std::uint8_t>(p.meterParity),
                                     delay,
                                     0,
                                     0,
                                     errorCode};
}

// Without a parameter file both records keep their initial values.
void initialRecords(Configuration& c)
{
    c.general = {9600, 0, {{192, 168, 2, 205}, {255, 255, 255, 0}, {255, 255, 255, 255}}, "", 0, 0};
    c.model.ipv4 = {{192, 168, 0, 5}, {255, 255, 255, 0}, {255, 255, 255, 255}};
    c.model.privacy.resize(16);
}

std::uint8_t dataFieldOf(int dim)
{
    constexpr std::uint8_t kCodes[] = {1, 2, 4, 7, 3, 6, 5, 13};
    return dim >= 0 && dim < 8 ? kCodes[dim] : 2;
}

int valueSize(const TVariabile& v, bool variableMap)
{
    constexpr int kSizes[] = {1, 2, 4, 8, 3, 6, 4};
    if (!variableMap)
        return 20;
    if (v.Type_Of_Data == 20 && v.TP_Mod_Regs)
        return 6;
    if (v.ForceInteger32 || v.Conv_Float)
        return 4;
    return v.Dimension == 7 ? v.Length : v.Dimension >= 0 && v.Dimension < 7 ? kSizes[v.Dimension] : 2;
}

void randomNetwork(Random& r, Configuration& c)
{
    const bool variableMap = c.model.variableMap;
    int running = 0;
    for (auto n = r.number(0, 6); n > 0; --n) {
        TNodo node;
        node.Enable = r.chance(85);
        node.Description = "m";
        node.Node_ID_Type = static_cast<std::uint8_t>(r.number(0, 1));
        node.Node_ID_Primary = static_cast<std::int32_t>(r.number(0, 250));
        node.Node_ID_Secondary = static_cast<std::int32_t>(r.number(0, 99999999));
        node.Send_SNK = static_cast<std::uint8_t>(r.number(0, 1));
        node.Reset_App = static_cast<std::uint8_t>(r.number(0, 1));
        node.Node_State = static_cast<std::uint8_t>(r.number(0, 1));
        node.Ident_Num = static_cast<std::uint8_t>(r.number(0, 1));
        node.BCDtoINT_IN = static_cast<std::uint8_t>(r.number(0, 1));
        node.Swap_Ident = static_cast<std::int32_t>(r.number(0, 2));
        node.Var_List_Type = static_cast<std::uint8_t>(r.number(0, 1));
        node.Cut_After = static_cast<std::uint8_t>(r.number(0, 249));
        Object nodeState = randomTrap(r, node.NS);
        Object ident = randomTrap(r, node.IN);

        NodeImage image{node.Node_ID_Type != 0,
                        static_cast<std::uint32_t>(node.Node_ID_Type ? node.Node_ID_Secondary : node.Node_ID_Primary),
                        node.Send_SNK != 0,
                        node.Reset_App != 0,
                        node.Node_State != 0,
                        0,
                        node.Ident_Num != 0,
                        0,
                        node.BCDtoINT_IN,
                        static_cast<std::uint8_t>(node.Swap_Ident),
                        node.Var_List_Type,
                        static_cast<std::uint8_t>(node.Cut_After + 1),
                        {}};
        std::vector<Object> objects;
        image.nodeStateAddress = static_cast<std::uint16_t>(running);
        nodeState.address = image.nodeStateAddress;
        nodeState.bits = 24;
        int nodeRunning = running + (node.Node_State ? (variableMap ? 1 : 3) : 0);
        image.identAddress = static_cast<std::uint16_t>(nodeRunning);
        ident.address = image.identAddress;
        ident.bits = 64;
        nodeRunning += node.Ident_Num ? (variableMap ? 4 : 8) : 0;
        if (node.Node_State)
            objects.push_back(nodeState);
        if (node.Ident_Num)
            objects.push_back(ident);

        for (auto k = r.number(0, 5); k > 0; --k) {
            TVariabile v;
            v.Enable = r.chance(80);
            v.Type_Of_Data = static_cast<std::int32_t>(r.number(0, 25));
            v.Function_Field = static_cast<std::int32_t>(r.number(0, 3));
            v.Dimension = static_cast<std::int32_t>(r.number(0, 8));
            v.Unita = static_cast<std::int32_t>(r.number(0, 255));
            v.Storage_Number = static_cast<std::uint32_t>(r.number(0, 0xFFFFFFFF));
            v.Tariff = static_cast<std::int32_t>(r.number(0, 100000));
            v.VIFE = static_cast<std::uint8_t>(r.number(0, 125));
            v.BCDtoINT = r.chance(50);
            v.SWAP = static_cast<std::uint8_t>(r.number(0, 1));
            v.Length = static_cast<std::int32_t>(r.number(0, 12));
            const Text unit = r.text(0, 6, kAnyText);
            v.VIF_ASCII = unit.utf8;
            v.TP_Mod_Regs = r.chance(50);
            v.ForceInteger32 = r.chance(30);
            v.Conv_Float = r.chance(30);
            v.Position = static_cast<std::uint8_t>(r.number(1, 255));
            v.Post_Operation = static_cast<std::uint8_t>(r.number(0, 5));
            Object published = randomTrap(r, v.Var);
            if (v.Enable) {
                const bool ascii = v.Type_Of_Data == 21;
                const std::uint8_t flags = variableMap ? (v.BCDtoINT ? 0x01 : 0) | (v.SWAP ? 0x02 : 0) |
                                                             (v.TP_Mod_Regs ? 0x04 : 0) |
                                                             (v.ForceInteger32 ? 0x08 : 0) | (v.Conv_Float ? 0x10 : 0)
                                                       : 0;
                const auto start = static_cast<std::uint16_t>(nodeRunning);
                nodeRunning += valueSize(v, variableMap);
                image.variables.push_back({static_cast<std::uint8_t>(v.Type_Of_Data),
                                           static_cast<std::uint8_t>(v.Function_Field == 1   ? 2
                                                                     : v.Function_Field == 2 ? 1
                                                                                             : v.Function_Field),
                                           dataFieldOf(v.Dimension), start, static_cast<std::uint16_t>(nodeRunning),
                                           static_cast<std::uint8_t>(v.Unita), v.Storage_Number,
                                           static_cast<std::uint32_t>(v.Tariff), v.VIFE, flags,
                                           static_cast<std::uint8_t>(v.Dimension == 7 ? v.Length : 0),
                                           ascii ? std::vector<std::uint8_t>(unit.bytes.rbegin(), unit.bytes.rend())
                                                 : std::vector<std::uint8_t>{},
                                           v.Position, v.Post_Operation});
                published.address = start;
                published.bits = 160;
                objects.push_back(published);
            }
            node.Var_List.push_back(std::move(v));
        }
        c.network.push_back(std::move(node));
        if (!c.network.back().Enable || image.variables.empty())
            continue;
        running = nodeRunning;
        c.section.nodes.push_back(std::move(image));
        if (!variableMap)
            c.objects.insert(c.objects.end(), objects.begin(), objects.end());
    }
    if (c.section.trailer)
        c.section.trailer->nodeCount = static_cast<std::uint8_t>(c.section.nodes.size());
}

void randomAccessTable(Random& r, Configuration& c)
{
    constexpr std::pair<const char*, std::uint8_t> kConversions[] = {
        {"None", 0},       {"Float", 1},       {"Float * 10", 2},   {"Float * 100", 3},
        {"Float / 10", 4}, {"Float / 100", 5}, {"Float * 1000", 6}, {" float / 1000 ", 7},
        {"Int * 1000", 8}, {"INT * 100", 9},   {"Int * 10", 10},    {"Int*10", 0}};
    SnmpTable table;
    const auto rows = r.number(0, 10);
    for (std::int64_t i = 0; i < rows; ++i) {
        using namespace snmp_col;
        SnmpRow& row = table.rows[i];
        const Text community = r.text(1, 16, kLetters);
        const Text description = r.text(0, 16, kAnyText);
        const Destination destination = randomDestination(r);
        const auto& [conversion, code] = kConversions[r.number(0, std::size(kConversions) - 1)];
        const bool integer = r.chance(50);
        const bool onChange = r.chance(50);
        const bool onTimer = r.chance(50);
        const auto time = static_cast<std::uint32_t>(r.number(0, 1000000));
        const auto position = static_cast<std::uint16_t>(r.number(0, 1023));
        const auto bit = static_cast<std::uint16_t>(r.number(0, 7));
        const auto numBits = static_cast<std::uint16_t>(r.number(1, 64));
        row[Enable] = r.chance(80) ? (r.chance(50) ? "Y" : "y") : "N";
        row[Community] = community.utf8;
        row[Type] = integer ? (r.chance(50) ? "INT" : "Int") : "String";
        row[OnChange] = onChange ? "Y" : "N";
        row[OnTimer] = onTimer ? "Y" : "N";
        row[Time] = std::to_string(time);
        row[Position] = std::to_string(position);
        row[StartBit] = std::to_string(bit);
        row[NumBits] = std::to_string(numBits);
        row[Description] = description.utf8;
        row[IpAddress] = destination.text;
        row[Conversion] = conversion;
        if (row[Enable] == "N")
            continue;
        c.objects.push_back(
            {position, bit, static_cast<std::uint16_t>(integer ? numBits : numBits * 8), code,
             static_cast<std::uint8_t>((integer ? 0x08 : 0) | (onChange ? 0x01 : 0) | (onTimer ? 0x04 : 0)), time,
             community.bytes, description.bytes, destination.number});
    }
    c.access = table;
}

Configuration randomConfiguration(Random& r)
{
    Configuration c;
    if (r.chance(85))
        randomParGen(r, c);
    else
        initialRecords(c);
    randomNetwork(r, c);
    if (c.model.variableMap && r.chance(90))
        randomAccessTable(r, c);
    c.model.readTableCount = static_cast<std::uint32_t>(c.objects.size());
    c.model.snmpTableAddress = 0x80000;
    return c;
}

void expectObject(const SnmpRecord& actual, const Object& expected)
{
    EXPECT_EQ(actual.address, expected.address);
    EXPECT_EQ(actual.firstBit, expected.firstBit);
    EXPECT_EQ(actual.bits, expected.bits);
    EXPECT_EQ(actual.conversion, expected.conversion);
    EXPECT_EQ(actual.flags, expected.flags);
    EXPECT_EQ(actual.period, expected.period);
    EXPECT_EQ(actual.community, expected.community);
    EXPECT_EQ(actual.description, expected.description);
    EXPECT_EQ(actual.destination, expected.destination);
}

BankImages compileInto(const TempDir& dir, const Configuration& c)
{
    const ProjectFiles files = projectFilesOf(dir.path());
    for (const auto& file : {files.parGen, files.mBus, files.snmpTrap})
        std::filesystem::remove(file);
    if (c.parGen)
        test::writeBytes(files.parGen, parGenXml(*c.parGen));
    if (!c.network.empty())
        test::writeBytes(files.mBus, networkXml(c.network));
    if (c.access)
        test::writeBytes(files.snmpTrap, snmpTrapXml(*c.access));
    auto images = compileConfiguration(files);
    EXPECT_TRUE(images) << images.error();
    return images ? *images : BankImages{};
}

} // namespace

TEST(ImageReader, RandomConfigurationsReadBackAsWritten)
{
    TempDir dir;
    for (unsigned draw = 1; draw <= 300; ++draw) {
        SCOPED_TRACE("configuration " + std::to_string(draw));
        Random random(draw);
        const Configuration c = randomConfiguration(random);
        const auto image = readConfigurationImage(compileInto(dir, c));
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->general, c.general);
        EXPECT_EQ(image->model, c.model);
        ASSERT_EQ(image->section.nodes.size(), c.section.nodes.size());
        for (std::size_t i = 0; i < c.section.nodes.size(); ++i)
            EXPECT_EQ(image->section.nodes[i], c.section.nodes[i]) << "node " << i;
        EXPECT_EQ(image->section.trailer, c.section.trailer);
        ASSERT_EQ(image->objects.size(), c.objects.size());
        for (std::size_t i = 0; i < c.objects.size(); ++i) {
            SCOPED_TRACE("object " + std::to_string(i));
            expectObject(image->objects[i], c.objects[i]);
        }
        if (HasFailure())
            return;
    }
}

namespace {

// Two meters, three variables, one VIF text: bank2.bin has its node records at 9 and 32, its variable records at
// 55, 82 and 109, the text at 136 and the trailer at 139; bank.bin has the same 2048 bytes further on.
BankImages sample(bool variableMap, bool withParameters = true)
{
    TempDir dir;
    ParGen p;
    p.variableMap = variableMap;
    p.snmpVersion = 2;
    const ProjectFiles files = projectFilesOf(dir.path());
    if (withParameters)
        test::writeBytes(files.parGen, parGenXml(p));
    test::writeBytes(files.mBus,
                     "<M-Bus_Network><Nodo Descrizione=\"a\" ID_Primary=\"5\" Node_State=\"1\">"
                     "<Variabile Enable=\"1\" Type=\"21\" Fun_Field=\"0\" Dim=\"2\" VIF_ASCII=\"kWh\"/>"
                     "<Variabile Enable=\"1\" Type=\"0\" Fun_Field=\"0\" Dim=\"1\"/></Nodo>"
                     "<Nodo Descrizione=\"b\" ID_Primary=\"6\">"
                     "<Variabile Enable=\"1\" Type=\"2\" Fun_Field=\"0\" Dim=\"0\"/></Nodo></M-Bus_Network>");
    test::writeBytes(files.snmpTrap, "<SNMP_Trap><SNMP_Trap_Read>"
                                     "<row Enable=\"Y\" Community_Name=\"public\" Type=\"INT\" NumBits=\"16\"/>"
                                     "<row Enable=\"Y\" Community_Name=\"public\" Type=\"String\" NumBits=\"4\"/>"
                                     "</SNMP_Trap_Read><SNMP_Trap_Write/></SNMP_Trap>");
    auto images = compileConfiguration(files);
    EXPECT_TRUE(images) << images.error();
    return images ? *images : BankImages{};
}

void setU32(std::vector<std::uint8_t>& bytes, std::size_t pos, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(pos + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// A change to the model record that keeps its block checksum right.
void changeModel(BankImages& b, const std::function<void(std::vector<std::uint8_t>&)>& change)
{
    change(b.bank1);
    setU32(b.bank1, kChecksumOffset,
           blockChecksum(std::span<const std::uint8_t, kBlockSize>(b.bank1.data(), kBlockSize)));
}

} // namespace

TEST(ImageReader, TheSamplesReadBack)
{
    for (const bool variableMap : {false, true}) {
        const auto image = readConfigurationImage(sample(variableMap));
        ASSERT_TRUE(image) << image.error();
        ASSERT_EQ(image->section.nodes.size(), 2u);
        EXPECT_EQ(image->section.nodes[0].variables[0].vifText, (std::vector<std::uint8_t>{'h', 'W', 'k'}));
        EXPECT_EQ(image->objects.size(), variableMap ? 2u : 4u);
    }
}

TEST(ImageReader, DamageIsRefusedWithTheFileAndTheByte)
{
    using Banks = BankImages;
    const struct {
        bool variableMap;
        std::function<void(Banks&)> damage;
        const char* expected;
    } cases[] = {
        {false, [](Banks& b) { b.bank1.resize(2000); },
         "bank1.bin: byte 2000: the file ends inside its 2048-byte parameter block"},
        {false, [](Banks& b) { b.bank1.push_back(0); }, "bank1.bin: byte 2048: the file runs on"},
        {false, [](Banks& b) { b.bank1[100] ^= 1; }, "bank1.bin: byte 2044: the block checksum is "},
        {false, [](Banks& b) { changeModel(b, [](auto& m) { m[model::kMapStyle] = 2; }); },
         "bank1.bin: byte 876: map style 2"},
        {false, [](Banks& b) { changeModel(b, [](auto& m) { setU32(m, model::kSnmpTableAddress2, 0x80001); }); },
         "bank1.bin: byte 772: the SNMP table address is 0x80001, not 0x80000"},
        {true, [](Banks& b) { changeModel(b, [](auto& m) { setU32(m, model::kReadTableCount, 257); }); },
         "bank1.bin: byte 760: the SNMP read table counts 257 records; it holds 256"},
        {false, [](Banks& b) { changeModel(b, [](auto& m) { setU32(m, model::kWriteTableCount, 1); }); },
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
        {false, [](Banks& b) { changeModel(b, [](auto& m) { m[model::kAddresses + 3] ^= 1; }); },
         "bank1.bin: byte 40: the IP address, subnet mask or gateway differs from the general record of bank.bin "
         "(byte 40): the two files are not of one configuration"},
        {false, [](Banks& b) { changeModel(b, [](auto& m) { m[model::kStationName] = 'X'; }); },
         "bank1.bin: byte 344: the station name differs from the general record of bank.bin (byte 80)"},
        {true, [](Banks& b) { changeModel(b, [](auto& m) { setU32(m, model::kBaudRate, 123456); }); },
         "bank1.bin: byte 508: the baud rate differs"},
        {false, [](Banks& b) { changeModel(b, [](auto& m) { m[model::kParity] ^= 1; }); },
         "bank1.bin: byte 523: the parity differs"},
        {false,
         [](Banks& b) {
             const auto withParameters = b.bank1;
             b = sample(false, false);
             b.bank1 = withParameters;
             changeModel(b, [](auto& m) { m[model::kAddresses] ^= 1; });
         },
         "bank1.bin: byte 40: the configuration has no parameters (bank.bin), but its addresses are not the initial "
         "ones"},
        {true, [](Banks& b) { std::fill(b.bank3.begin() + 48, b.bank3.begin() + 96, 0); },
         "bank3.bin: byte 48: record 2 of the 2 that bank1.bin counts is empty"},
    };
    const BankImages samples[] = {sample(false), sample(true)};
    for (const auto& c : cases) {
        BankImages banks = samples[c.variableMap ? 1 : 0];
        c.damage(banks);
        const auto image = readConfigurationImage(banks);
        ASSERT_FALSE(image) << c.expected;
        EXPECT_EQ(image.error().substr(0, std::strlen(c.expected)), c.expected);
    }
}

TEST(ImageReader, ReadsTheBankFilesOfAFolder)
{
    TempDir dir;
    const BankImages banks = sample(true);
    ASSERT_TRUE(writeBanks(dir.path(), banks));
    const auto fromFiles = readConfigurationImage(dir.path());
    const auto fromMemory = readConfigurationImage(banks);
    ASSERT_TRUE(fromFiles) << fromFiles.error();
    EXPECT_EQ(fromFiles->model, fromMemory->model);
    EXPECT_EQ(fromFiles->section, fromMemory->section);

    std::filesystem::remove(dir / "bank3.bin");
    auto missing = readConfigurationImage(dir.path());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("bank3.bin"), std::string::npos) << missing.error();
    std::filesystem::create_directory(dir / "bank3.bin");
    missing = readConfigurationImage(dir.path());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("bank3.bin: it is not a regular file"), std::string::npos) << missing.error();
}
