#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_source.h"
#include "rescue/excerpt.h"
#include "rescue/report_html.h"
#include "rescue/report_signal.h"
#include "tests/rescue/rescue_test_support.h"

using namespace common;
using namespace rescue;
using rescue_test::count_of;
using rescue_test::wav_of;

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes IMAGE = {5, 'J', 'E', 'U', '1', 0xFE, 3, 0x0F, 0xA5, 0x3C, 2, 'O', 'K'};

} // namespace

// The excerpt's reading is the decoder's own: over a block's samples its
// periods spell the block's bytes, least significant bit first, and each
// starts and ends on a crossing it reports.
TEST(ReportExcerpt, ReadsTheBitsTheDecoderRead) {
    const Bytes samples = rescue_test::tape_samples(IMAGE);
    const std::vector<BlockResult> blocks = rescue_test::decode(samples);
    ASSERT_EQ(blocks.size(), 3u);
    const BlockResult& block = blocks[1];
    ASSERT_EQ(block.state, BlockState::Ok);
    const auto first = static_cast<std::size_t>(block.start) - 600;
    SampleSpan span;
    span.eight_bit = samples.data() + first;
    span.count = static_cast<std::size_t>(block.end) + 100 - first;
    span.first_position = static_cast<std::int64_t>(first);
    const ExcerptReading reading = read_excerpt(span, 44100, 8, block, block.start - 1);

    std::vector<PeriodKind> kinds;
    for (const Period& period : reading.periods) {
        if (period.start >= block.start - 1 && period.end <= block.end + 1) {
            kinds.push_back(period.kind);
            EXPECT_NE(std::find(reading.crossings.begin(), reading.crossings.end(), period.end),
                      reading.crossings.end());
        }
    }
    std::vector<PeriodKind> expected;
    for (std::uint8_t byte : block.bytes) {
        for (int bit = 0; bit < BITS_PER_BYTE; ++bit) {
            expected.push_back((byte >> bit) & 1 ? PeriodKind::One : PeriodKind::Zero);
        }
    }
    EXPECT_EQ(kinds, expected);
    EXPECT_TRUE(reading.crossings.front() >= block.start - 1);
}

// However many blocks a recording has and however many are damaged, the
// page's share of each stays bounded: a fixed overview, coarse views of at
// most so many buckets, and full excerpts around the first 300 failures
// only, each a fixed stretch around its failure.
TEST(ReportPage, SignalAndPageAreBounded) {
    constexpr int SECONDS = 120;
    constexpr std::size_t DAMAGED = 400;
    const Bytes file = wav_of(Bytes(static_cast<std::size_t>(SECONDS) * 44100, 128));
    MemorySource source(file.data(), file.size());
    RecordingFormat format;
    ASSERT_EQ(read_recording_format(source, static_cast<std::int64_t>(file.size()), format),
              RecordingStatus::Ok);
    PageRecording page;
    page.name = "longue.wav";
    for (std::size_t i = 0; i < 2 * DAMAGED; ++i) {
        BlockResult block;
        block.start = static_cast<double>(i) * 6000 + 1000;
        block.end = block.start + 5000;
        block.state = i % 2 == 0 ? BlockState::MissingBits : BlockState::Ok;
        block.failure = block.state == BlockState::Ok ? -1 : block.start + 2500;
        BlockEntry entry = entry_of(static_cast<int>(i) + 1, block, 44100);
        page.blocks.push_back(page_block(entry, block));
    }
    read_page_signal(source, format, 0, page);
    EXPECT_NEAR(page.duration, SECONDS, 1e-3);
    EXPECT_EQ(page.overview.low.size(), 2000u);
    ASSERT_EQ(page.block_views.size(), page.blocks.size());
    for (const Envelope& view : page.block_views) {
        EXPECT_LE(view.low.size(), 800u);
        EXPECT_GE(view.low.size(), 64u);
    }
    ASSERT_EQ(page.excerpts.size(), 300u);
    EXPECT_EQ(page.excerpts_left_out, DAMAGED - 300);
    for (const PageExcerpt& excerpt : page.excerpts) {
        const double failure = page.blocks[excerpt.block].reading.failure / 44100;
        EXPECT_EQ(excerpt.samples.size(), 4000u);
        EXPECT_NEAR(excerpt.start + 2000.0 / 44100, failure, 1.0 / 44100);
    }
    const std::string html = html_report({page});
    EXPECT_LT(html.size(), 4u * 1000 * 1000);
    EXPECT_NE(html.find("300 premiers blocs endommagés ; 100 autres"), std::string::npos);
}

// Nothing of a recording's name or messages is taken for markup, a name
// that is not UTF-8 shows the replacement character, and the page fetches
// nothing: its style and script are inside it.
TEST(ReportPage, TextsAreEscapedAndThePageStandsAlone) {
    PageRecording page;
    page.name = "</script><b>\"a\" & 'b'</b>\xFF.wav";
    page.messages = {"Erreur : impossible d'ouvrir </script>.wav"};
    PageRecording other;
    other.name = "deux.wav";
    const std::string html = html_report({page, other});
    EXPECT_NE(html.find("<h2>&lt;/script&gt;&lt;b&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/b&gt;"
                        "\xEF\xBF\xBD.wav</h2>"),
              std::string::npos);
    EXPECT_NE(html.find("<p class=\"message error\">Erreur : impossible d&#39;ouvrir "
                        "&lt;/script&gt;.wav</p>"),
              std::string::npos);
    EXPECT_EQ(count_of(html, "<script"), count_of(html, "</script>"));
    EXPECT_EQ(count_of(html, "<section class=\"recording\""), 2u);
    EXPECT_EQ(count_of(html, "href=\"#enregistrement-"), 2u);
    for (const char* outside : {"src=", "<link", "https:", "@import", "url("}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
    // The one address in it names the SVG namespace; nothing is fetched there.
    EXPECT_EQ(count_of(html, "http:"), count_of(html, "'http://www.w3.org/2000/svg'"));
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html lang=\"fr\">", 0), 0u);
}

TEST(ReportPage, APageIsChosenByItsExtension) {
    for (const char* page : {"r.html", "R.HTM", "dossier/rapport.Html", "a.b.htm"}) {
        EXPECT_TRUE(is_page_report(page)) << page;
    }
    for (const char* other : {"r.csv", "", "html", "r.html.csv", "r.html/x", "r.html\\x"}) {
        EXPECT_FALSE(is_page_report(other)) << other;
    }
}
