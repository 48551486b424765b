// The file readers: damaged module files get one line that names the fault, whatever command
// reads them; every picture format Windows loads draws through colour() and outside(); and a
// module's imports resolve the way the loader would find them.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "check/groups.h"
#include "format/png.h"
#include "read/bitmap.h"
#include "read/dependencies.h"
#include "read/gauge_model.h"
#include "read/module_image.h"
#include "read/text.h"
#include "run/search_path.h"
#include "fixture_file.h"
#include "run_tool.h"

using namespace gaugehost;

namespace {

// ---------------------------------------------------------------------------------------
// Damaged files (tests/fixtures/damaged): every command refuses them before running any of
// the module, with status 1 and one line.

struct Damaged {
    // Used as the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* file;
    const char* command;
    // Fragments that must each appear in the tool's text; their order is not checked.
    std::vector<std::string> says;
};

class DamagedFile : public testing::TestWithParam<Damaged> {};

TEST_P(DamagedFile, IsNamedInOneLine) {
    const Damaged& c = GetParam();
    const std::string path = Fixture(std::string("damaged\\") + c.file);
    std::string args = std::string(c.command) + " \"" + path + "\"";
    // Only render is given an output path. The module is refused, so no picture is expected there.
    if (std::string(c.command) == "render") args += " -o \"" + Fixture("damaged\\out.png") + "\"";
    const ToolRun r = Gaugehost(args);
    EXPECT_EQ(r.status, 1u) << r.out << r.err;
    // A failed check is a result and goes to standard output with the rest of the report; the
    // other commands put the fault on standard error.
    const std::string& text = std::string(c.command) == "check" ? r.out : r.err;
    for (const std::string& s : c.says) EXPECT_NE(text.find(s), std::string::npos) << "no '" << s << "' in:\n" << text;
    if (std::string(c.command) != "check") {
        // Exactly one line end means one line of text, ended properly. The report from check has
        // more lines and is left out.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// The empty first argument leaves out a prefix, and the function at the end names each test after
// its row instead of its index. The truncated file appears twice because info and check report it
// on different streams. In the escaped name the doubled backslash means the tool must print the
// four characters \x07, not the control byte itself.
INSTANTIATE_TEST_SUITE_P(, DamagedFile, testing::Values(
    Damaged{"Truncated", "truncated.gau", "info", {"is truncated: the file ends at byte 5632, section .rsrc needs 7616"}},
    Damaged{"TruncatedChecked", "truncated.gau", "check", {"FAILED", "module-format", "is truncated", "section .rsrc needs"}},
    Damaged{"ResourcesUnreadable", "rsrc-unreadable.gau", "render", {"resource directory in section .rsrc, which has no read access"}},
    Damaged{"ExportsUnreadable", "edata-unreadable.gau", "info", {"export directory in section .edata, which has no read access"}},
    Damaged{"SectionNameEscaped", "escaped-name.gau", "info", {"section .rs\\x07c"}},
    Damaged{"HeadersShort", "headers-short.gau", "info", {"SizeOfHeaders of 0x84", "end of the section table"}},
    Damaged{"HeadersZero", "headers-zero.gau", "check", {"module-format", "SizeOfHeaders of 0x0"}},
    Damaged{"WritableShared", "shared-data.gau", "render", {"section .data", "writable and shared between processes"}},
    Damaged{"SectionsOverlap", "overlapping.gau", "info", {"section .data at 0x1100 that overlaps the section before it"}},
    Damaged{"NoSectionAlignment", "no-alignment.gau", "info", {"section alignment of 0x0"}},
    Damaged{"ListRunsToTheSectionEnd", "unended-list.gau", "check",
            {"FAILED   linkage", "Linkage.gauges has no null end: its 16 entries run to the end of section .rsrc"}}),
    [](const testing::TestParamInfo<Damaged>& i) { return std::string(i.param.name); });

// The import directory as read; what the loader would make of it is the resolver's.
// Tokens and values as users write them: decimal, or hex after 0x; a leading zero is not
// octal (a profile column 010 is token 10).
struct TokenText {
    const char* text;
    bool ok;
    // Compared only when ok is true; refused rows put 0 here.
    uint32_t token;
};

// One table serves both ParseToken and ParseNumber, so the two cannot drift apart in which tokens
// they accept.
class TokenParsing : public testing::TestWithParam<TokenText> {};

TEST_P(TokenParsing, IsDecimalOrHex) {
    const TokenText& c = GetParam();
    uint32_t token = 0;
    EXPECT_EQ(ParseToken(c.text, token), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(token, c.token) << c.text;
    }
    double value = 0;
    // A double holds every 32-bit whole number exactly, so == is sound here. ParseNumber may
    // accept more than a token can hold: for 4294967296 a value of 4294967296 differs from the
    // row's 0, which counts as the expected false.
    EXPECT_EQ(ParseNumber(c.text, value) && value == double(c.token), c.ok) << c.text;
}

// The rows sit on the edges: 0x54 is 5 * 16 + 4 = 84, 010 must not become 8, and 4294967295 is the
// last value that fits in 32 bits. "0x-5" is there because the C library's number functions accept
// a sign, which would let it through once the prefix is removed.
INSTANTIATE_TEST_SUITE_P(, TokenParsing, testing::Values(
    TokenText{"84", true, 84}, TokenText{"0x54", true, 84}, TokenText{"0X54", true, 84}, TokenText{"010", true, 10},
    TokenText{"04", true, 4}, TokenText{"0", true, 0}, TokenText{"4294967295", true, 0xFFFFFFFFu},
    TokenText{"4294967296", false, 0}, TokenText{"", false, 0}, TokenText{"0x", false, 0}, TokenText{"x54", false, 0},
    TokenText{"0x-5", false, 0}));

// What a module or a user names (a gauge name, a record's builder name, a path) goes into
// the JSON and JUnit reports and the SVG plot as it is: each must stay well formed whatever
// it holds. XML 1.0 cannot hold a control character other than tab and newline at all.
struct Escape {
    const char* text;
    const char* json;
    const char* xml;
};

class Escapes : public testing::TestWithParam<Escape> {};

TEST_P(Escapes, KeepReportsWellFormed) {
    const Escape& c = GetParam();
    EXPECT_EQ(JsonEscaped(c.text), c.json) << c.text;
    EXPECT_EQ(XmlEscaped(c.text), c.xml) << c.text;
}

INSTANTIATE_TEST_SUITE_P(, Escapes, testing::Values(
    Escape{"QEL_M9R.vor1", "QEL_M9R.vor1", "QEL_M9R.vor1"},
    Escape{"a \"quoted\" name", "a \\\"quoted\\\" name", "a &quot;quoted&quot; name"},
    Escape{"C:\\dist\\m.gau", "C:\\\\dist\\\\m.gau", "C:\\dist\\m.gau"},
    Escape{"<b> & </b>", "<b> & </b>", "&lt;b&gt; &amp; &lt;/b&gt;"},
    Escape{"two\nlines\tand a tab", "two\\nlines\\u0009and a tab", "two\nlines\tand a tab"},
    Escape{"bell\x07", "bell\\u0007", "bell "}));

// A damaged import directory does not stop the image from loading. The fault is kept with the
// imports, and the resolver must pass on the same text as its first problem.
TEST(ImportDirectory, FaultsNameTheDescriptorAndTheDll) {
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"damaged\\imports-bad-name.gau", "import descriptor 0's DLL name at 0x7FFFFF00 is not a NUL-ended text"},
        {"damaged\\imports-bad-thunks.gau", "the function list of KERNEL32.dll at 0x7FFFFF00 lies outside the readable image"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto image = ModuleImage::FromFile(Fixture(c.file), error);
        // Ends the test before the image is dereferenced; the message carries the loader's own
        // reason.
        ASSERT_TRUE(image) << c.file << ": " << error;
        EXPECT_NE(image->imports().fault.find(c.says), std::string::npos) << c.file << ": " << image->imports().fault;
        const auto problems = Problems(ResolveDependencies(*image, DependencySearchPath(Fixture(c.file))));
        ASSERT_FALSE(problems.empty()) << c.file;
        EXPECT_NE(problems[0].what.find(c.says), std::string::npos) << problems[0].what;
    }
}

// A tree 20,000 levels deep, read from the file (its pointers are not relocated for a load):
// walked to its end without exhausting the stack, the deep paths shortened.
TEST(RecordWalk, FollowsAChainAsDeepAsTheImageHolds) {
    std::string error;
    auto image = ModuleImage::FromFile(Fixture("damaged\\deep-chain.gau"), error);
    ASSERT_TRUE(image) << error;
    const GaugeModel model = WalkModule(*image);
    // Names the record and its fault before the size checks, which would otherwise fail without
    // saying why the walk stopped.
    if (const RecordFault* f = model.first_fatal()) FAIL() << f->path << " " << f->what;
    ASSERT_EQ(model.gauges.size(), 1u);
    const std::vector<ElementInfo>& elements = model.gauges[0].elements;
    // The chain comes out as one flat list in walk order, so the last element is the deepest.
    // Depth counts from 0, which makes it 19999.
    ASSERT_EQ(elements.size(), 20000u);
    EXPECT_EQ(elements.back().depth, 19999);
    // The shortened path must still account for every step: 8 children written out, 19990 counted
    // and 1 at the end make the 19999 below elements[0].
    EXPECT_EQ(elements.back().path, "Linkage.gauges[0]->elements[0]->children[0]->children[0]->children[0]->children[0]->children[0]"
                                    "->children[0]->children[0]->children[0]->(19990 levels)->children[0]");
}

// ---------------------------------------------------------------------------------------
// Imports resolved on this system (the contract fixtures).

struct Resolution {
    const char* name;
    // File name within the contract folder, without its .gau ending.
    const char* fixture;
    bool directory;                   // an import directory at all
    std::vector<std::string> dlls;    // imported, in order, lower case
    const char* missing_dll;          // the first problem's DLL, or null when all resolve
    const char* missing_function;     // and its function, or ""
    // A part of the first problem's text, looked at only when missing_dll is set.
    const char* says;
};

class ImportResolution : public testing::TestWithParam<Resolution> {};

// DLL names are compared without regard to case on Windows, and a module may spell them either
// way. The cast is needed because tolower is undefined for a negative char.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST_P(ImportResolution, AsTheLoaderFindsThem) {
    const Resolution& c = GetParam();
    const std::string path = Fixture(std::string("contract\\") + c.fixture + ".gau");
    std::string error;
    auto image = ModuleImage::FromFile(path, error);
    ASSERT_TRUE(image) << error;
    // Kept apart from the list of DLLs: a directory can be present and name none, as in the
    // "plain" fixture.
    EXPECT_EQ(image->has_imports(), c.directory);
    std::vector<std::string> dlls;
    for (const ImportedDll& d : image->imports().dlls) dlls.push_back(Lower(d.name));
    EXPECT_EQ(dlls, c.dlls);
    // The search path is built from the module's own path, and problems deeper in the tree count
    // as well as those of the direct imports.
    const DependencyTree tree = ResolveDependencies(*image, DependencySearchPath(path));
    const std::vector<Unresolved> problems = Problems(tree);
    if (!c.missing_dll) {
        // Records every problem without stopping, so one run lists all that failed to resolve.
        for (const Unresolved& u : problems) ADD_FAILURE() << u.what;
        return;
    }
    // Guards the reads of problems[0] below.
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(Lower(problems[0].dll), c.missing_dll);
    EXPECT_EQ(problems[0].function, c.missing_function);
    EXPECT_NE(problems[0].what.find(c.says), std::string::npos) << problems[0].what;
}

// When the DLL itself is missing, no function is named; when the DLL is found but lacks the
// function, both are. The "searched" text is matched only up to its colon, since the folders after
// it differ between machines.
INSTANTIATE_TEST_SUITE_P(, ImportResolution, testing::Values(
    Resolution{"EmptyDirectory", "plain", true, {}, nullptr, "", ""},
    // kernel32 and msvcrt, found in the system folder with every function they are asked for,
    // and their own imports in turn.
    Resolution{"CRuntime", "crt", true, {"kernel32.dll", "msvcrt.dll"}, nullptr, "", ""},
    Resolution{"DllNotFound", "missing-dll", true, {"qel-missing-helper.dll"},
               "qel-missing-helper.dll", "", "is not found (searched: "},
    Resolution{"FunctionNotExported", "missing-export", true, {"kernel32.dll"}, "kernel32.dll", "QelHelperValue",
               "does not export QelHelperValue, which the module imports"}),
    [](const testing::TestParamInfo<Resolution>& i) { return std::string(i.param.name); });

// Stricter than having nothing to import: the directory itself must be absent, where the "plain"
// fixture has an empty one.
TEST(Imports, OurModulesHaveNoImportDirectory) {
    for (const char* module : {"QEL_M9R.vor1.gau", "QEL_M9R.radalt.gau"}) {
        std::string error;
        auto image = ModuleImage::FromFile(std::string(MODULE_DIR) + "\\" + module, error);
        ASSERT_TRUE(image) << error;
        EXPECT_FALSE(image->has_imports()) << module;
    }
}

// ---------------------------------------------------------------------------------------
// Pictures: one 3 by 2 picture in every stored form a Windows program loads. Pixels marked 1
// are the colour, 0 the outside (entry 0, or black in true colour).

const int Marks[2][3] = {{0, 1, 1}, {1, 0, 1}};  // top row first
// In five bits 132 becomes 16, and 16 of 31 scales back to 131.6, rounded to 132; 255 and 0 are
// the ends of the range.
const Rgb Colour{255, 0, 132};                    // exact in 5-5-5 too

struct Format {
    const char* name;
    int bits;
    bool top_down;
    uint32_t used;         // colours-used field
    uint32_t compression;  // 0, or 3 with masks
    bool ours;             // our own stored format: no departures
};

// Lays out a picture as a resource holds it: a 40-byte header, the masks if there are any, the
// palette for 8 bits or fewer, then two rows. No file header comes first, so the result goes
// straight to InspectBitmap.
std::vector<uint8_t> Dib(const Format& f) {
    std::vector<uint8_t> d(40);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&d[at], &v, 2); };
    // Rows are padded to whole groups of four bytes: three 8-bit pixels take 4 bytes, three 16-bit
    // pixels 8, and three 24-bit pixels 12.
    const uint32_t stride = (3 * f.bits + 31) / 32 * 4;
    put32(0, 40);
    put32(4, 3);
    // A negative height marks a picture stored top row first; -2 is written as its 32-bit pattern.
    put32(8, f.top_down ? uint32_t(-2) : 2u);
    put16(12, 1);
    put16(14, uint16_t(f.bits));
    put32(16, f.compression);
    put32(20, stride * 2);
    // Our own format stores no resolution, so a value here is one of the things that set the other
    // forms apart.
    put32(24, f.ours ? 0 : 2835);
    put32(28, f.ours ? 0 : 2835);
    put32(32, f.used);
    put32(36, f.ours ? 256 : 0);
    if (f.compression == 3) {
        // The red, green and blue masks, each written lowest byte first, directly after the
        // header.
        for (uint32_t m : {0xFF0000u, 0xFF00u, 0xFFu})
            for (int i = 0; i < 4; ++i) d.push_back(uint8_t(m >> 8 * i));
    }
    if (f.bits <= 8) {
        // Zero colours used means a full table, 16 entries at 4 bits. The count moves the pixels:
        // with 2 entries they start at byte 48, with 16 at byte 104.
        const uint32_t entries = f.used ? f.used : 1u << f.bits;
        for (uint32_t i = 0; i < entries; ++i) {
            const Rgb c = i == 1 ? Colour : Rgb{0, 0, 0};
            // Palette entries are stored blue, green, red and a zero byte.
            d.insert(d.end(), {c.b, c.g, c.r, 0});
        }
    }
    for (int r = 0; r < 2; ++r) {
        // Bottom-up pictures store the last row first, so stored row 0 is then picture row 1.
        const int y = f.top_down ? r : 1 - r;
        // Starting from zero also leaves the padding zero, which our stored format requires.
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < 3; ++x) {
            const int m = Marks[y][x];
            const Rgb c = m ? Colour : Rgb{0, 0, 0};
            switch (f.bits) {
            // The leftmost pixel is the highest bit: the top row 0, 1, 1 becomes 0x60.
            case 1: row[0] |= uint8_t(m << (7 - x)); break;
            // The left pixel of a pair is the high half of the byte: the top row becomes 0x01,
            // 0x10.
            case 4: row[x / 2] |= uint8_t(m << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = uint8_t(m); break;
            case 16: {
                // Red has the top five bits in use, then green, then blue; the colour packs to
                // 0x7C10.
                const uint16_t p = uint16_t((c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3);
                std::memcpy(&row[2 * x], &p, 2);
                break;
            }
            case 24: row[3 * x] = c.b, row[3 * x + 1] = c.g, row[3 * x + 2] = c.r; break;
            // The fourth byte is 0xFF for outside pixels too, so the reader has to find the
            // outside by its black colour and not by this byte.
            case 32: row[4 * x] = c.b, row[4 * x + 1] = c.g, row[4 * x + 2] = c.r, row[4 * x + 3] = 0xFF; break;
            }
        }
        d.insert(d.end(), row.begin(), row.end());
    }
    return d;
}

class PictureFormats : public testing::TestWithParam<Format> {};

TEST_P(PictureFormats, DrawThroughColourAndOutside) {
    const Format& f = GetParam();
    const std::vector<uint8_t> data = Dib(f);
    const BitmapInspection b = InspectBitmap(data.data(), uint32_t(data.size()));
    ASSERT_TRUE(b.bitmap) << (b.malformed.empty() ? "" : b.malformed[0]);
    // A departure from our own format is not a warning: every form here must read without one.
    EXPECT_TRUE(b.warnings.empty());
    const std::vector<std::string> departures = check::FormatDepartures(b.layout);
    EXPECT_EQ(departures.empty(), f.ours) << (departures.empty() ? "" : departures[0]);
    ASSERT_EQ(b.bitmap->width, 3);
    ASSERT_EQ(b.bitmap->height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(b.bitmap->outside(x, y), !Marks[y][x]) << "(" << x << ", " << y << ")";
            // Colour is checked only where the picture is drawn; the value under an outside pixel
            // is left open.
            if (Marks[y][x]) {
                EXPECT_EQ(b.bitmap->colour(x, y), Colour) << "(" << x << ", " << y << ")";
            }
        }
}

// The rows cover each depth, both row orders, short and unstated palettes, and masks. Only the row
// marked as ours may have no departures; the same picture with its rows top down, or with colours
// used left at 0, must have at least one.
INSTANTIATE_TEST_SUITE_P(, PictureFormats, testing::Values(
    Format{"OneBit", 1, false, 0, 0, false},
    Format{"FourBitsTwoColoursUsed", 4, false, 2, 0, false},
    Format{"EightBitsAsOursAreStored", 8, false, 256, 0, true},
    Format{"EightBitsColoursUsedZero", 8, false, 0, 0, false},
    Format{"EightBitsTopDown", 8, true, 256, 0, false},
    Format{"SixteenBits555", 16, false, 0, 0, false},
    Format{"TwentyFourBits", 24, false, 0, 0, false},
    Format{"TwentyFourBitsTopDown", 24, true, 0, 0, false},
    Format{"ThirtyTwoBits", 32, false, 0, 0, false},
    Format{"ThirtyTwoBitsWithMasks", 32, false, 0, 3, false}),
    [](const testing::TestParamInfo<Format>& i) { return std::string(i.param.name); });

// A PNG's chunk: length, type, data and checksum.
void PngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data, uint32_t length) {
    auto put32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(v >> s));
    };
    put32(length);
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, data.data(), uInt(data.size()));
    put32(uint32_t(crc));
}

// A 2 by 2 grey PNG, 8 bits, its rows 10 20 and 30 40; `before_data` goes between its header
// and its pixels.
std::vector<uint8_t> GreyPng(const std::function<void(std::vector<uint8_t>&)>& before_data) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PngChunk(png, "IHDR", {0, 0, 0, 2, 0, 0, 0, 2, 8, 0, 0, 0, 0}, 13);
    before_data(png);
    const uint8_t rows[] = {0, 10, 20, 0, 30, 40};
    std::vector<uint8_t> packed(compressBound(sizeof rows));
    uLongf size = packed.size();
    compress(packed.data(), &size, rows, sizeof rows);
    packed.resize(size);
    PngChunk(png, "IDAT", packed, uint32_t(packed.size()));
    PngChunk(png, "IEND", {}, 0);
    return png;
}

// Pictures from an editor that the fuzzer found stb_image reading outside the file or writing
// through no buffer: each is refused, or read as the same picture without the fault.
TEST(EditorPng, DamagedChunksAreRefusedOrReadAsThePicture) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> before_data;
        bool reads;
        const char* says = "";  // part of the reason, where it matters which
    };
    const Case cases[] = {
        {"nothing extra", [](std::vector<uint8_t>&) {}, true},
        // Skipped by adding its length to where the reader stands: past the end of the file.
        {"a chunk longer than the file", [](std::vector<uint8_t>& p) { PngChunk(p, "zzZz", {1, 2, 3}, 0x7FFFFF00u); }, false},
        // Its claimed length would be made room for before the file's end was found.
        {"an IDAT longer than the file", [](std::vector<uint8_t>& p) { PngChunk(p, "IDAT", {1, 2, 3}, 0x7EA90032u); }, false,
         "runs past the end of the file"},
        // Holds no data, and came before the buffer for the data was made.
        {"an empty first IDAT", [](std::vector<uint8_t>& p) { PngChunk(p, "IDAT", {}, 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> png = GreyPng(c.before_data);
        DecodedPicture picture;
        std::string why;
        const bool read = DecodePicture(png.data(), png.size(), PictureKinds::PngOnly, picture, why);
        ASSERT_EQ(c.reads, read) << why;
        if (!read) {
            EXPECT_FALSE(why.empty());
            EXPECT_NE(std::string::npos, why.find(c.says)) << why;
            continue;
        }
        ASSERT_EQ(2, picture.width);
        ASSERT_EQ(2, picture.height);
        const uint8_t grey[] = {10, 20, 30, 40};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(grey[i], picture.rgba[4 * i]) << "pixel " << i;
    }
}

TEST(Pictures, WhatTheHostCannotDrawIsMalformed) {
    const struct {
        Format format;
        uint32_t cut;  // bytes taken off the end
        // Written over the header's bit count after the picture is built, because Dib has no way
        // to store 2-bit pixels. The other rows write back the value already there.
        uint32_t bits_field;
        const char* says;
    } cases[] = {
        {{"", 8, false, 256, 0, true}, 1, 8, "short of the"},
        {{"", 8, false, 256, 0, true}, 0, 2, "2 bits per pixel"},
        {{"", 24, false, 0, 1, false}, 0, 24, "compression 1 with 24 bits per pixel"},
        {{"", 4, false, 17, 0, false}, 0, 4, "17 colours used, more than a 4-bit picture has"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> data = Dib(c.format);
        // One byte off the end is enough to leave the last row incomplete.
        data.resize(data.size() - c.cut);
        const uint16_t bits = uint16_t(c.bits_field);
        std::memcpy(&data[14], &bits, 2);
        const BitmapInspection b = InspectBitmap(data.data(), uint32_t(data.size()));
        EXPECT_FALSE(b.bitmap) << c.says;
        ASSERT_FALSE(b.malformed.empty()) << c.says;
        EXPECT_NE(b.malformed[0].find(c.says), std::string::npos) << b.malformed[0];
    }
}

// What the reader finds in how a picture is stored, held against our own stored format:
// each departure named, on a picture the host draws all the same.
TEST(Pictures, OurStoredFormatNamesEachDeparture) {
    const Format ours{"", 8, false, 256, 0, true};
    // The first row follows the header and a full palette, at byte 1064.
    const size_t first_row = 40 + 256 * 4;
    const struct {
        const char* says;
        // A plain function pointer is enough, since none of the damage functions captures
        // anything. Three 8-bit pixels fill bytes 0 to 2 of a 4-byte row, so row + 3 is its
        // padding; two such rows give the image size of 8.
        void (*damage)(std::vector<uint8_t>&, size_t first_row);
    } cases[] = {
        {"1 bytes after the last row", [](std::vector<uint8_t>& d, size_t) { d.push_back(0); }},
        {"row padding not zero", [](std::vector<uint8_t>& d, size_t row) { d[row + 3] = 0x80; }},
        {"image size 0, not 8", [](std::vector<uint8_t>& d, size_t) { std::memset(&d[20], 0, 4); }},
        {"resolution not 0", [](std::vector<uint8_t>& d, size_t) { d[24] = 1; }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> data = Dib(ours);
        // Each case starts from a fresh, correct picture, so the damage done here is the only
        // difference.
        c.damage(data, first_row);
        const BitmapInspection b = InspectBitmap(data.data(), uint32_t(data.size()));
        ASSERT_TRUE(b.bitmap) << c.says;
        // The whole list is compared, so the text must match exactly and one kind of damage must
        // not set off a second departure.
        EXPECT_EQ(check::FormatDepartures(b.layout), std::vector<std::string>{c.says});
    }
}

// Windows' search for a US English program: 0x409, else neutral, else any.
TEST(Pictures, AreFoundInTheNeutralLanguageWhenNotInUsEnglish) {
    const struct {
        std::string path;
        uint32_t language;
    } cases[] = {{Fixture("contract\\neutral-language.gau"), NeutralLanguage}, {Fixture("good.gau"), UsEnglish}};
    for (const auto& c : cases) {
        std::string error;
        auto image = ModuleImage::FromFile(c.path, error);
        ASSERT_TRUE(image) << error;
        // Resource type 2 is a bitmap. No language is passed, so the search order decides which
        // one comes back.
        auto r = image->find_resource(2, 0x1000);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->language, c.language) << c.path;
        // Where the neutral picture is expected, the module must hold no US English one under the
        // same id; otherwise the result would show a wrong preference and not the fallback. For
        // the US English case the condition cannot be true.
        EXPECT_FALSE(image->resource(2, 0x1000, UsEnglish).has_value() && c.language != UsEnglish);
    }
}

}  // namespace
