// The header rules, the palette load and the row window.
#include <gtest/gtest.h>

#include "bitmap/bitmap_reader.h"
#include "bmp_builder.h"
#include "run_in_memory.h"

namespace velmorn::testing {
namespace {

struct reader_run {
    run_outcome outcome{};
    std::string console;
    std::vector<read_request> requests;
    std::unique_ptr<conversion_state> state = std::make_unique<conversion_state>();
};

// Runs the three reader steps, as the driver does, on `file`.
reader_run read_all(const std::vector<std::uint8_t>& file) {
    reader_run run;
    recording_source source(file);
    string_sink console;
    run.outcome = read_bitmap_header(*run.state, source, console);
    if (run.outcome == run_outcome::complete) {
        load_palette(*run.state, source);
        read_row_window(*run.state, source, console);
    }
    run.console = console.text();
    run.requests = source.requests;
    return run;
}

// A header alone, padded with zeros to `size` bytes.
std::vector<std::uint8_t> header_file(const bmp_fields& fields, std::size_t size = 54) {
    auto bytes = header_bytes(fields);
    bytes.resize(std::max<std::size_t>(size, 54), 0);
    return bytes;
}

TEST(HeaderCheck, ShortAndForeignFilesAreRefusedBeforeAnythingIsPrinted) {
    struct refusal {
        std::vector<std::uint8_t> bytes;
        run_outcome expected;
    };
    auto bm53 = header_file({});
    bm53.resize(53);
    auto xy = header_file({}, 60);
    xy[0] = 'X';
    xy[1] = 'Y';
    auto b_only = header_file({});
    b_only[1] = 'X';
    auto m_only = header_file({});
    m_only[0] = 'A';
    const refusal cases[] = {{{}, run_outcome::short_file},
                             {bm53, run_outcome::short_file},
                             {xy, run_outcome::not_bmp},
                             {b_only, run_outcome::not_bmp},
                             {m_only, run_outcome::not_bmp}};
    for (const auto& c : cases) {
        const auto run = read_all(c.bytes);
        EXPECT_EQ(run.outcome, c.expected) << "size " << c.bytes.size();
        EXPECT_EQ(run.console, "");
        EXPECT_EQ(run.state->palette_count, 0);
    }
}

// The widest values of every field, information line 2 the longest line
// the program writes (70 bytes): each printed whole.
TEST(HeaderCheck, InformationLinesAtTheirWidestArePrintedWhole) {
    bmp_fields f;
    f.bfOffBits = INT32_MIN + 54;  // -536870912 palette entries
    f.biWidth = INT32_MIN;
    f.biHeight = INT32_MIN;
    f.biPlanes = INT16_MIN;
    f.biBitCount = 31;  // 2^31 colours, shown as a signed value
    f.biClrUsed = INT32_MIN;
    const auto run = read_all(header_file(f));
    const std::string line_2 = " -32768 Planes 31 bitcount -2147483648 Colors -2147483648 used Colors\n";
    ASSERT_EQ(line_2.size(), 70u);
    EXPECT_EQ(run.console, "Image size -2147483648*-2147483648 pixels  -536870912 palets\n" + line_2 +
                               " X width -268435452 Y height -2147483648\n"
                               " Convert X byte size -268435452 Y size -2147483648\n");
}

TEST(HeaderRules, PaletteCountWrapsAndTruncatesTowardZero) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {54, 0}, {57, 0}, {58, 1}, {1078, 256}, {1254, 300}, {51, 0}, {53, 0}, {50, -1}, {0, -13},
        {INT32_MIN, static_cast<std::int32_t>((2147483648LL - 54) / 4)}, {INT32_MAX, (INT32_MAX - 54) / 4}};
    for (auto [offbits, expected] : cases) EXPECT_EQ(palette_count_for(offbits), expected) << offbits;
}

TEST(HeaderRules, ColourCountShiftsWithinThirtyTwoBits) {
    const std::pair<std::int16_t, std::uint32_t> cases[] = {
        {0, 1}, {1, 2}, {4, 16}, {8, 256}, {24, 16777216}, {31, 0x80000000u}, {32, 0}, {33, 0}, {-1, 0}, {-32768, 0}};
    for (auto [bits, expected] : cases) EXPECT_EQ(colour_count_for(bits), expected) << bits;
}

TEST(HeaderRules, RowBytesRoundUpToWholeWordsAndWrap) {
    struct row_case {
        std::int32_t width;
        std::int16_t bits;
        std::int32_t expected;
    };
    const row_case cases[] = {{640, 8, 640}, {200, 24, 600}, {102, 1, 16}, {100, 4, 52}, {104, 1, 16},
                              {104, 4, 52},  {104, 8, 104},  {104, 16, 208}, {104, 24, 312}, {103, 24, 312},
                              {102, 24, 308}, {104, 32, 416}, {79, 32, 316}, {1, 1, 4},   {0, 24, 0},
                              {5, 0, 0},     {-3, 8, 0},    {-40, 8, -36}, {1, -1, 0},   {-64, 1, -4},
                              // 2^31 / 8 bits wraps the product to -2^31, and + 31 then stays negative
                              {0x10000000, 8, static_cast<std::int32_t>(((-2147483648LL + 31) / 32) * 32 / 8)},
                              {INT32_MAX, 1, static_cast<std::int32_t>(((-2147483648LL + 30) / 32) * 32 / 8)}};
    for (const auto& c : cases) EXPECT_EQ(row_bytes_for(c.width, c.bits), c.expected) << c.width << "x" << c.bits;
}

struct geometry_case {
    const char* name;
    bmp_fields fields;
    std::string lines;
    std::int32_t palette_entries;  // entries read at offset 54
    std::uint64_t bottom_slot_offset;
    std::uint64_t top_slot_offset;
    std::size_t row_read;
};

TEST(RowWindow, ExampleFilesReadTheirRowsFromTheEndOfThePixelData) {
    auto with = [](std::int32_t w, std::int32_t h, std::int16_t bits, std::int32_t offbits, std::int32_t size) {
        bmp_fields f;
        f.biWidth = w;
        f.biHeight = h;
        f.biBitCount = bits;
        f.bfOffBits = offbits;
        f.bfSize = size;
        return f;
    };
    const geometry_case cases[] = {
        {"8-bit 640x480", with(640, 480, 8, 1078, 308278),
         "Image size 640*480 pixels  256 palets\n 1 Planes 8 bitcount 256 Colors 0 used Colors\n"
         " X width 640 Y height 480\n Convert X byte size 104 Y size 64\n",
         256, 267318, 307638, 104},
        {"24-bit 200x100", with(200, 100, 24, 54, 60054),
         "Image size 200*100 pixels  0 palets\n 1 Planes 24 bitcount 16777216 Colors 0 used Colors\n"
         " X width 600 Y height 100\n Convert X byte size 312 Y size 64\n",
         0, 21654, 59454, 312},
        {"1-bit 102x64", with(102, 64, 1, 62, 1086),
         "Image size 102*64 pixels  2 palets\n 1 Planes 1 bitcount 2 Colors 0 used Colors\n"
         " X width 16 Y height 64\n Convert X byte size 16 Y size 64\n",
         2, 62, 1070, 16},
        {"4-bit 100x40", with(100, 40, 4, 118, 2198),
         "Image size 100*40 pixels  16 palets\n 1 Planes 4 bitcount 16 Colors 0 used Colors\n"
         " X width 52 Y height 40\n Convert X byte size 52 Y size 40\n",
         16, 118, 2146, 52},
        {"32-bit 200x70 reads 104 whole pixels", with(200, 70, 32, 54, 54 + 800 * 70),
         "Image size 200*70 pixels  0 palets\n 1 Planes 32 bitcount 0 Colors 0 used Colors\n"
         " X width 800 Y height 70\n Convert X byte size 416 Y size 64\n",
         0, 54 + 800 * 6, 54 + 800 * 69, 416},
        {"40-bit reads no more than a slot", with(200, 2, 40, 54, 54 + 1000 * 2),
         "Image size 200*2 pixels  0 palets\n 1 Planes 40 bitcount 0 Colors 0 used Colors\n"
         " X width 1000 Y height 2\n Convert X byte size 520 Y size 2\n",
         0, 54, 1054, 416},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = read_all(header_file(c.fields));
        ASSERT_EQ(run.outcome, run_outcome::complete);
        EXPECT_EQ(run.console, c.lines);
        std::vector<read_request> expected = {{0, 54}, {54, static_cast<std::size_t>(c.palette_entries) * 4}};
        const std::int32_t rows = run.state->window_rows;
        for (std::int32_t i = 0; i < rows; ++i)
            expected.push_back({c.bottom_slot_offset + static_cast<std::uint64_t>(i * run.state->row_stride), c.row_read});
        EXPECT_EQ(run.requests, expected);
        EXPECT_EQ(expected.back().offset, c.top_slot_offset);
    }
}

TEST(RowWindow, HeightAndOffsetEdgesReadNoRowOrOnlyTheValidOnes) {
    struct edge {
        const char* name;
        std::int32_t width;
        std::int32_t height;
        std::int32_t bf_size;
        std::int32_t expected_rows;
        std::size_t expected_row_reads;
    };
    const edge cases[] = {
        {"tall picture", 4, 1000, 54 + 4 * 1000, 64, 64},
        {"63 rows", 4, 63, 54 + 4 * 63, 63, 63},
        {"no rows", 4, 0, 54, 0, 0},
        {"top-down", 4, -20, 54 + 4 * 20, -20, 0},
        {"bfSize 0 puts every row before the file", 4, 10, 0, 10, 0},
        {"bfSize 8 leaves the lowest rows at negative offsets", 4, 10, 8, 10, 2},
        {"negative width: rows of negative length read nothing", -40, 10, 200, 10, 0},
        {"zero width", 0, 10, 200, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bmp_fields f;
        f.biWidth = c.width;
        f.biHeight = c.height;
        f.bfSize = c.bf_size;
        const auto run = read_all(header_file(f, 200));
        EXPECT_EQ(run.state->window_rows, c.expected_rows);
        EXPECT_EQ(run.requests.size() - 2, c.expected_row_reads);
        for (std::size_t i = 2; i < run.requests.size(); ++i) EXPECT_LT(run.requests[i].offset, 0x80000000u);
    }
}

TEST(RowWindow, RowsLandTopFirstAndMissingBytesStayZero) {
    // Four 8-bit rows of 4 bytes; the file ends two bytes into the top row.
    bmp_fields f;
    f.biWidth = 4;
    f.biHeight = 4;
    f.bfSize = 54 + 16;
    auto file = header_bytes(f);
    for (std::uint8_t row = 0; row < 4; ++row)
        for (std::uint8_t b = 0; b < 4; ++b) file.push_back(static_cast<std::uint8_t>(0x10 * (row + 1) + b));
    file.resize(file.size() - 2);
    const auto run = read_all(file);
    const auto& window = run.state->row_window;
    EXPECT_EQ(window[3][0], 0x10);  // bottom row, stored first
    EXPECT_EQ(window[1][3], 0x33);
    EXPECT_EQ(window[0][0], 0x40);
    EXPECT_EQ(window[0][1], 0x41);
    EXPECT_EQ(window[0][2], 0);  // not in the file
    EXPECT_EQ(window[0][3], 0);
    EXPECT_EQ(window[4][0], 0);
}

// A slot holds 416 bytes, the read of 104 pixels of 32 bits. A row longer
// than that is read up to the end of its slot, byte 415 included, and
// each slot keeps its own row: the pixel there takes 0, never a byte of
// the row below, for its bytes past the slot.
TEST(RowWindow, ARowLongerThanASlotKeepsItsLastByteAndLeavesTheRowBelowAlone) {
    struct wide_case {
        std::int16_t bits;
        std::int16_t x;              // the pixel whose bytes reach byte 415
        std::size_t first_byte;      // its first byte
        std::uint8_t top_last_gray;  // the weighed gray of that pixel in the top row
    };
    // The top row holds 0x80 at bytes first_byte to 415, and 0x40 beyond
    // them, past the slot. The row below is white, 0xFF, from its byte 0.
    const wide_case cases[] = {
        // byte 414 blue, 415 green, red past the slot: 14.592 + 75.136
        {36, 92, 414, 89},
        // byte 415 blue, green and red past the slot: 14.592
        {40, 83, 415, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        bmp_fields fields;
        fields.biWidth = 102;
        fields.biHeight = 2;
        fields.biBitCount = c.bits;
        // 102 pixels of 36 bits are 3,672 bits, stored in 460 bytes; of 40
        // bits, 4,080 bits in 512 bytes.
        const std::size_t stride = c.bits == 36 ? 460 : 512;
        fields.bfSize = static_cast<std::int32_t>(54 + 2 * stride);
        auto file = header_bytes(fields);
        file.resize(54 + stride, 0xFF);  // the bottom row, stored first
        std::vector<std::uint8_t> top(stride, 0);
        for (std::size_t i = c.first_byte; i < 416; ++i) top[i] = 0x80;
        for (std::size_t i = 416; i < stride; ++i) top[i] = 0x40;
        file.insert(file.end(), top.begin(), top.end());

        const auto run = run_in_memory(file);
        ASSERT_EQ(run.outcome, run_outcome::complete);
        EXPECT_EQ(run.state->row_window[0][415], 0x80);
        EXPECT_EQ(gray_row(*run.state, 0)[static_cast<std::size_t>(c.x)], c.top_last_gray);
        // The row below starts white, as stored.
        EXPECT_EQ(run.state->row_window[1][0], 0xFF);
        EXPECT_EQ(gray_row(*run.state, 1)[0], 255);
    }
}

TEST(RowWindow, BfSizeOneRowTooLargeShiftsTheWindowDown) {
    picture image = flat_picture(4, 3, 8, 0);
    image.pixels = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    bmp_fields f = fields_of(image);
    f.bfSize += 4;
    const auto run = read_all(encode_bmp(image, f));
    EXPECT_EQ(run.state->row_window[0][0], 0);
    EXPECT_EQ(run.state->row_window[1][0], 1);
    EXPECT_EQ(run.state->row_window[2][0], 2);
}

TEST(Palette, EntriesAreLittleEndianAndOnlyIndexableOnesAreHeld) {
    // 300 entries: the 256 a pixel can index are read in one go.
    bmp_fields f;
    f.bfOffBits = 1254;
    f.bfSize = 1254;
    auto file = header_file(f, 1254);
    for (std::size_t k = 0; k < 300; ++k) put_u32(file, 54 + 4 * k, static_cast<std::uint32_t>(0x7F000000u + k * 0x010203u));
    const auto run = read_all(file);
    EXPECT_EQ(run.state->palette_count, 300);
    EXPECT_EQ(run.state->palette_held, 256u);
    EXPECT_EQ(run.requests[1], (read_request{54, 1024}));
    EXPECT_EQ(run.state->palette_store[0], 0x7F000000u);
    EXPECT_EQ(run.state->palette_store[255], 0x7F000000u + 255u * 0x010203u);
}

TEST(Palette, MissingOrNegativeEntriesReadAsZero) {
    // The file ends one byte into entry 2 of 16.
    bmp_fields f;
    f.bfOffBits = 118;
    auto file = header_file(f);
    for (std::uint8_t b : {1, 2, 3, 4, 5, 6, 7, 8, 9}) file.push_back(b);
    const auto run = read_all(file);
    EXPECT_EQ(run.state->palette_store[0], 0x04030201u);
    EXPECT_EQ(run.state->palette_store[1], 0x08070605u);
    EXPECT_EQ(run.state->palette_store[2], 0x00000009u);
    EXPECT_EQ(run.state->palette_store[3], 0u);

    f.bfOffBits = 20;
    const auto negative = read_all(header_file(f, 200));
    EXPECT_EQ(negative.state->palette_count, -8);
    EXPECT_EQ(negative.state->palette_held, 0u);
    EXPECT_EQ(negative.requests[1], (read_request{54, 0}));
}

TEST(Palette, ALargerInfoHeaderStillHasItsPaletteTakenFromOffset54) {
    bmp_fields f;
    f.biSize = 124;
    f.bfOffBits = 138;
    auto file = header_file(f, 138);
    put_u32(file, 54, 0x00FF0000);  // a V5 header's red mask sits here
    const auto run = read_all(file);
    EXPECT_EQ(run.state->palette_count, 21);
    EXPECT_EQ(run.state->palette_store[0], 0x00FF0000u);
}

// A read that fails is no end of file: the run ends at the step that met
// it, after the lines printed before it, with no warning and no page image.
TEST(ReadFailure, TheRunEndsWhereAReadFailedAfterTheLinesPrintedBefore) {
    // 54 header bytes, 1,024 of palette, then two rows of 4 bytes, read
    // bottom row first: the top row's last byte is the last byte read.
    const auto file = encode_bmp(flat_picture(4, 2, 8, 200, gray_palette(8)));
    ASSERT_EQ(file.size(), 1086u);
    const std::string usage = "usage : velmorn bmp-file rnz-file\n";
    const std::string header_lines =
        "Image size 4*2 pixels  256 palets\n 1 Planes 8 bitcount 256 Colors 0 used Colors\n";
    const std::string window_lines = header_lines + " X width 4 Y height 2\n Convert X byte size 4 Y size 2\n";
    struct failure {
        const char* name;
        std::uint64_t failing_from;
        std::string console;
    };
    const failure cases[] = {
        {"the first byte", 0, usage},
        {"the last header byte, after 53 that arrived", 53, usage},
        {"the last palette byte", 54 + 1023, header_lines},
        {"the top row's last byte", 1085, window_lines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        conversion_state state;
        failing_source source(file, c.failing_from);
        string_sink console;
        vector_page_sink pages;
        warning_list warnings;
        EXPECT_EQ(run_steps(state, source, console, &pages, &warnings), run_outcome::read_failed);
        EXPECT_EQ(console.text(), c.console);
        EXPECT_EQ(warnings.text(), "");
        EXPECT_FALSE(pages.written());
    }
    // Where no read reaches the bad bytes, the run is the one from memory.
    conversion_state state;
    failing_source beyond(file, file.size());
    string_sink console;
    vector_page_sink pages;
    EXPECT_EQ(run_steps(state, beyond, console, &pages), run_outcome::complete);
    const auto reference = run_in_memory(file);
    EXPECT_EQ(console.text(), reference.console);
    EXPECT_EQ(pages.bytes(), reference.page_image);
}

}  // namespace
}  // namespace velmorn::testing
