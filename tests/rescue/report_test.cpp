#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rescue/report.h"
#include "rescue/rescue_run.h"

using namespace rescue;

namespace {

BlockEntry entry(int number, double start, double end, int length, BlockState state) {
    BlockEntry e;
    e.number = number;
    e.start = start;
    e.end = end;
    e.length = length;
    e.state = state;
    return e;
}

} // namespace

TEST(Report, TimesAreMinutesSecondsAndMilliseconds) {
    EXPECT_EQ(format_time(0), "00:00.000");
    EXPECT_EQ(format_time(12.2045), "00:12.205");
    EXPECT_EQ(format_time(59.9996), "01:00.000");
    EXPECT_EQ(format_time(3599.5), "59:59.500");
    EXPECT_EQ(format_time(6000), "100:00.000");
    EXPECT_EQ(format_time(-1), "00:00.000");
}

TEST(Report, TableLines) {
    EXPECT_EQ(table_heading(), "\nBloc  Debut      Taille  Etat");
    EXPECT_EQ(table_line(entry(1, 12.204, 12.243, 5, BlockState::Ok)),
              "\n   1  00:12.204       5  OK");
    EXPECT_EQ(table_line(entry(12, 62.5, 64, 256, BlockState::MissingBits)),
              "\n  12  01:02.500     256  ENDOMMAGE (bits manquants)");
    EXPECT_EQ(table_line(entry(3, 1, 2, -1, BlockState::NoSyncBefore)),
              "\n   3  00:01.000       ?  ENDOMMAGE (pas de synchro avant)");
    // An echo is no block of the tape: it has no number.
    EXPECT_EQ(table_line(entry(0, 26.478, 27.5, 121, BlockState::EchoProbable)),
              "\n   -  00:26.478     121  ENDOMMAGE (echo probable)");
    const std::vector<std::pair<BlockState, std::string>> reasons = {
        {BlockState::ExtraBits, "bits en trop"},
        {BlockState::DoubtfulBits, "bits douteux"},
        {BlockState::NoSyncAfter, "pas de synchro apres"},
        {BlockState::CutByEnd, "coupe par la fin"},
        {BlockState::Unreadable, "signal illisible"},
        {BlockState::Unconfirmed, "lecture non confirmee"},
        {BlockState::EchoProbable, "echo probable"}};
    for (const auto& [state, reason] : reasons) {
        EXPECT_EQ(state_text(state), "ENDOMMAGE (" + reason + ")");
    }
}

// Damaged blocks less than a second apart are one stretch to record again;
// echoes are not recorded again (the tape's own blocks are elsewhere).
TEST(Report, RangesToRecordAgain) {
    const std::vector<BlockEntry> entries = {entry(1, 10, 12, 256, BlockState::Ok),
                                             entry(2, 12, 14, 256, BlockState::MissingBits),
                                             entry(3, 14.5, 16, 256, BlockState::ExtraBits),
                                             entry(4, 16, 18, 256, BlockState::Ok),
                                             entry(5, 30, 31, 9, BlockState::CutByEnd),
                                             entry(0, 31.2, 33, 256, BlockState::EchoProbable),
                                             entry(0, 40, 41, 9, BlockState::EchoProbable)};
    const std::vector<TimeRange> ranges = ranges_to_record_again(entries);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_DOUBLE_EQ(ranges[0].start, 12);
    EXPECT_DOUBLE_EQ(ranges[0].end, 16);
    EXPECT_DOUBLE_EQ(ranges[1].start, 30);
    EXPECT_DOUBLE_EQ(ranges[1].end, 31);
    EXPECT_TRUE(ranges_to_record_again({entries[0], entries[3]}).empty());
}

// The CSV rows are laid out for a spreadsheet set up for French: fields cut
// at semicolons, seconds with a decimal comma, quoted; they quote what needs
// it, and a file name that a spreadsheet would run as a formula is opened
// with a quote.
TEST(Report, CsvRows) {
    EXPECT_EQ(csv_heading(), "\xEF\xBB\xBF"
                             "fichier;bloc;debut;fin;debut (s);fin (s);taille;etat;raison\r\n");
    EXPECT_EQ(csv_row("face A.wav", entry(1, 12.204, 12.243, 5, BlockState::Ok)),
              "face A.wav;1;00:12.204;00:12.243;\"12,204\";\"12,243\";5;OK;\r\n");
    EXPECT_EQ(csv_row("a;\"b\",c.wav", entry(2, 61, 62.5, -1, BlockState::NoSyncAfter)),
              "\"a;\"\"b\"\",c.wav\";2;01:01.000;01:02.500;\"61,000\";\"62,500\";;ENDOMMAGE;"
              "pas de synchro apres\r\n");
    EXPECT_EQ(csv_row("=HYPERLINK(1).wav", entry(3, 0, 0, 1, BlockState::Ok)),
              "'=HYPERLINK(1).wav;3;00:00.000;00:00.000;\"0,000\";\"0,000\";1;OK;\r\n");
    EXPECT_EQ(csv_row("a.wav", entry(0, 1, 2, 9, BlockState::EchoProbable)),
              "a.wav;;00:01.000;00:02.000;\"1,000\";\"2,000\";9;ENDOMMAGE;echo probable\r\n");
}

// The report may not take the place of a recording or of a K7 file the
// run writes.
TEST(Report, ReportPathNeverReplacesAnInputOrAnImage) {
    EXPECT_EQ(report_path_error({"a.wav", "b.wav"}, "r.csv"), "");
    EXPECT_EQ(report_path_error({"a.wav"}, ""), "");
    EXPECT_NE(report_path_error({"a.wav", "b.wav"}, "b.wav"), "");
    EXPECT_NE(report_path_error({"a.wav"}, "a.k7"), "");
}
