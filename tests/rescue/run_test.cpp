#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "rescue/rescue_run.h"
#include "tests/rescue/rescue_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

using namespace rescue;
using test_support::Bytes;
using test_support::CurrentScratchFolder;
using test_support::read_bytes;
using test_support::write_bytes;

using rescue_test::count_of;
using rescue_test::wav_of;

namespace {

namespace fs = std::filesystem;

const Bytes IMAGE = {5, 'J', 'E', 'U', '1', 0xFE, 1, 0x07, 3, 'A', 'B', 'C', 2, 'O', 'K'};

// The recording of `image` with a dropout over its block `block` (from 0).
Bytes with_dropout(const Bytes& image, std::size_t block) {
    Bytes samples = rescue_test::tape_samples(image);
    const std::vector<BlockResult> clean = rescue_test::decode(samples);
    const auto middle = static_cast<std::size_t>((clean[block].start + clean[block].end) / 2);
    std::fill(samples.begin() + static_cast<long>(middle - 40),
              samples.begin() + static_cast<long>(middle + 40), 128);
    return samples;
}

// The recording of IMAGE with a dropout over the third block.
Bytes damaged_samples() {
    return with_dropout(IMAGE, 2);
}

struct Output {
    int status = 0;
    std::string text;
};

Output run_rescue_captured(const std::vector<std::string>& files,
                           const RescueOptions& options = {}) {
    std::FILE* out = std::tmpfile();
    Output result;
    result.status = run_rescue(files, options, out);
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) {
        result.text.push_back(static_cast<char>(c));
    }
    std::fclose(out);
    return result;
}

std::string text_of(const char* path) {
    const Bytes bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

Bytes blocks_bytes(std::initializer_list<std::size_t> which) {
    const auto blocks = test_support::k7_blocks(IMAGE);
    Bytes bytes;
    for (std::size_t i : which) {
        bytes.insert(bytes.end(), blocks[i].begin(), blocks[i].end());
    }
    return bytes;
}

} // namespace

// The whole transcript of a recording with a damaged block: the table, the
// summary with the stretch to record again, the K7 file of the OK blocks,
// exit status 3.
TEST(RescueRun, TranscriptOfADamagedTape) {
    CurrentScratchFolder folder;
    write_bytes("jeu.wav", wav_of(damaged_samples()));
    const Output output = run_rescue_captured({"jeu.wav"});
    EXPECT_EQ(output.status, RESCUE_SOME_DAMAGED);
    EXPECT_EQ(output.text, "\nMAGNETRIX   Sauvetage des blocs de cassettes Hector endommagees\n"
                           "\n*********************************** jeu.wav"
                           "\nFormat : 44100 echantillons par seconde, 8 bits, 1 voie"
                           "\n"
                           "\nBloc  Debut      Taille  Etat"
                           "\n   1  00:00.363       5  OK"
                           "\n   2  00:00.409       1  OK"
                           "\n   3  00:00.427       3  ENDOMMAGE (bits manquants)"
                           "\n   4  00:00.458       2  OK"
                           "\n"
                           "\nBlocs OK : 3, blocs endommages : 1"
                           "\nA reenregistrer : de 00:00.427 a 00:00.451"
                           "\nImage K7 ecrite : jeu.k7 (3 blocs)"
                           "\n");
    EXPECT_EQ(read_bytes("jeu.k7"), blocks_bytes({0, 1, 3}));
}

// --keep-damaged writes a damaged block too, with its length byte, padded
// to the length it announces so the blocks after it stay readable; the
// report holds the same table.
TEST(RescueRun, KeepDamagedAndReport) {
    CurrentScratchFolder folder;
    write_bytes("jeu.wav", wav_of(damaged_samples()));
    RescueOptions options;
    options.keep_damaged = true;
    options.report_path = "rapport.csv";
    EXPECT_EQ(run_rescue_captured({"jeu.wav"}, options).status, RESCUE_SOME_DAMAGED);
    const Bytes k7 = read_bytes("jeu.k7");
    ASSERT_EQ(k7.size(), IMAGE.size());
    EXPECT_EQ(Bytes(k7.begin(), k7.begin() + 8), blocks_bytes({0, 1}));
    EXPECT_EQ(k7[8], 3);
    EXPECT_EQ(Bytes(k7.begin() + 12, k7.end()), blocks_bytes({3}));
    EXPECT_EQ(text_of("rapport.csv"),
              "\xEF\xBB\xBF"
              "fichier;bloc;debut;fin;debut (s);fin (s);taille;etat;raison\r\n"
              "jeu.wav;1;00:00.363;00:00.402;\"0,363\";\"0,402\";5;OK;\r\n"
              "jeu.wav;2;00:00.409;00:00.420;\"0,409\";\"0,420\";1;OK;\r\n"
              "jeu.wav;3;00:00.427;00:00.451;\"0,427\";\"0,451\";3;ENDOMMAGE;bits manquants\r\n"
              "jeu.wav;4;00:00.458;00:00.477;\"0,458\";\"0,477\";2;OK;\r\n");
}

// Two sync periods in place of the bits in the middle of a long block cut
// it in two pieces: the table has one damaged row for it, the summary counts
// it once, and --keep-damaged writes it once, at its place and with the
// length it announces, so the K7 file has the tape's blocks at the tape's
// places.
TEST(RescueRun, KeepDamagedWritesASplitBlockOnce) {
    CurrentScratchFolder folder;
    Bytes image = {3, 'U', 'N', 'O', 0};
    for (int i = 0; i < 256; ++i) {
        image.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
    image.insert(image.end(), {2, 'O', 'K'});
    Bytes samples = rescue_test::tape_samples(image);
    const std::vector<BlockResult> clean = rescue_test::decode(samples);
    ASSERT_EQ(clean.size(), 3u);
    rescue_test::put_false_sync(samples, clean[1]);
    write_bytes("coupe.wav", wav_of(samples));
    RescueOptions options;
    options.keep_damaged = true;
    const Output output = run_rescue_captured({"coupe.wav"}, options);
    EXPECT_EQ(output.status, RESCUE_SOME_DAMAGED);
    EXPECT_EQ(count_of(output.text, "ENDOMMAGE"), 1u) << output.text;
    EXPECT_NE(output.text.find("\n   2  "), std::string::npos) << output.text;
    EXPECT_NE(output.text.find("\n   3  00:"), std::string::npos) << output.text;
    EXPECT_EQ(output.text.find("\n   4  "), std::string::npos) << output.text;
    EXPECT_NE(output.text.find("\nBlocs OK : 2, blocs endommages : 1\n"), std::string::npos)
        << output.text;
    EXPECT_NE(output.text.find("\nImage K7 ecrite : coupe.k7 (3 blocs)\n"), std::string::npos)
        << output.text;
    const Bytes k7 = read_bytes("coupe.k7");
    ASSERT_EQ(k7.size(), image.size());
    EXPECT_EQ(Bytes(k7.begin(), k7.begin() + 4), Bytes(image.begin(), image.begin() + 4));
    EXPECT_EQ(k7[4], 0); // the split block's length byte: 256 bytes
    EXPECT_EQ(Bytes(k7.end() - 3, k7.end()), Bytes(image.end() - 3, image.end()));
}

// --report FILE.html writes the page: a section for each recording, with
// its table's rows, and the reason why one gave none.
TEST(RescueRun, PageReport) {
    CurrentScratchFolder folder;
    write_bytes("jeu.wav", wav_of(damaged_samples()));
    RescueOptions options;
    options.report_path = "rapport.html";
    const Output output = run_rescue_captured({"jeu.wav", "absent.wav"}, options);
    EXPECT_EQ(output.status, RESCUE_FAILED);
    const std::string last = "\n\nRapport ecrit : rapport.html\n";
    EXPECT_EQ(output.text.substr(output.text.size() - last.size()), last);
    const Bytes bytes = read_bytes("rapport.html");
    const std::string page(bytes.begin(), bytes.end());
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    for (const char* part :
         {"<h2>jeu.wav</h2>", "<h2>absent.wav</h2>",
          "<p class=\"message error\">Erreur : impossible d&#39;ouvrir absent.wav</p>",
          "<tr class=\"damaged\"><td><button type=\"button\" class=\"pick\">3</button></td>"
          "<td>00:00.427</td><td>00:00.451</td><td>3</td><td>ENDOMMAGE (bits manquants)</td></tr>",
          "Image K7 ecrite : jeu.k7 (3 blocs)", "de 00:00.427 à 00:00.451"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    EXPECT_FALSE(fs::exists("rapport.csv"));
}

// --open: the page beside the first recording (or the one --report names)
// is handed to xdg-open by its absolute path; a CSV report is written
// beside it. When xdg-open is missing, or says it cannot open the page (no
// browser), the run says so and fails.
TEST(RescueRun, OpenHandsThePageToTheDesktop) {
    CurrentScratchFolder folder;
    fs::create_directory("bandes");
    write_bytes("bandes/jeu.wav", wav_of(rescue_test::tape_samples(IMAGE)));
    // Two xdg-open: one that notes what it is given, one that fails as
    // xdg-open does where nothing opens web pages.
    const std::pair<const char*, const char*> scripts[] = {
        {"bin", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.called\"\n"},
        {"fails", "#!/bin/sh\necho \"xdg-open: no method available\" >&2\nexit 3\n"}};
    for (const auto& [dir, text] : scripts) {
        fs::create_directory(dir);
        const std::string script = std::string(dir) + "/xdg-open";
        write_bytes(script, Bytes(text, text + std::strlen(text)));
        fs::permissions(script, fs::perms::owner_all);
    }
    const std::string old_path = std::getenv("PATH");
    const std::string works = fs::absolute("bin").string() + ":" + old_path;
    struct Case {
        std::string report;
        std::string path;
        int status;
        std::string page;
    };
    const Case cases[] = {
        {"", works, RESCUE_ALL_OK, "bandes/jeu.html"},
        {"r.csv", works, RESCUE_ALL_OK, "bandes/jeu.html"},
        {"page.html", works, RESCUE_ALL_OK, "page.html"},
        {"", fs::absolute("nothing").string(), RESCUE_FAILED, "bandes/jeu.html"},
        {"", fs::absolute("fails").string() + ":" + old_path, RESCUE_FAILED, "bandes/jeu.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report + " " + c.path);
        fs::remove("bin/xdg-open.called");
        fs::remove(c.page);
        fs::remove("r.csv");
        RescueOptions options;
        options.open_page = true;
        options.report_path = c.report;
        EXPECT_EQ(rescue_page_path({"bandes/jeu.wav"}, options), c.page);
        setenv("PATH", c.path.c_str(), 1);
        const Output output = run_rescue_captured({"bandes/jeu.wav"}, options);
        setenv("PATH", old_path.c_str(), 1);
        EXPECT_EQ(output.status, c.status) << output.text;
        EXPECT_TRUE(fs::exists(c.page));
        EXPECT_EQ(fs::exists("r.csv"), !c.report.empty() && c.report != "page.html");
        if (c.status == RESCUE_FAILED) {
            EXPECT_NE(output.text.find("\nErreur : impossible d'ouvrir bandes/jeu.html dans le "
                                       "navigateur"),
                      std::string::npos);
            continue;
        }
        const Bytes called = read_bytes("bin/xdg-open.called");
        EXPECT_EQ(std::string(called.begin(), called.end()),
                  fs::absolute(c.page).lexically_normal().string() + "\n");
    }
}

// Exit statuses over several recordings: 0 when every block of every one is
// OK, 3 when some are damaged, 1 when one gave nothing or could not be read,
// which outranks the rest. Nothing read writes no K7 file, so an old one
// stays as it was.
TEST(RescueRun, ExitStatusesAndWhatIsLeftOnDisk) {
    CurrentScratchFolder folder;
    write_bytes("bon.wav", wav_of(rescue_test::tape_samples(IMAGE)));
    write_bytes("abime.wav", wav_of(damaged_samples()));
    write_bytes("silence.wav", wav_of(Bytes(44100, 128)));
    write_bytes("silence.k7", {1, 2});
    write_bytes("texte.wav", {'b', 'o', 'n', 'j', 'o', 'u', 'r'});
    Bytes adpcm = tape::header({});
    adpcm[20] = 2;
    write_bytes("adpcm.wav", adpcm);

    EXPECT_EQ(run_rescue_captured({"bon.wav"}).status, RESCUE_ALL_OK);
    EXPECT_EQ(read_bytes("bon.k7"), IMAGE);
    EXPECT_EQ(run_rescue_captured({"bon.wav", "abime.wav"}).status, RESCUE_SOME_DAMAGED);
    const Output silence = run_rescue_captured({"silence.wav", "bon.wav"});
    EXPECT_EQ(silence.status, RESCUE_FAILED);
    EXPECT_NE(silence.text.find("\nAucun bloc trouve : pas d'image K7 ecrite"), std::string::npos);
    EXPECT_EQ(read_bytes("silence.k7"), (Bytes{1, 2}));

    const std::pair<const char*, const char*> failures[] = {
        {"absent.wav", "\nErreur : impossible d'ouvrir absent.wav"},
        {"texte.wav", "\nErreur : texte.wav n'est pas un enregistrement .wav"},
        {"adpcm.wav", "\nErreur : format audio non pris en charge dans adpcm.wav"}};
    for (const auto& [name, message] : failures) {
        const Output output = run_rescue_captured({name});
        EXPECT_EQ(output.status, RESCUE_FAILED) << name;
        EXPECT_NE(output.text.find(message), std::string::npos) << output.text;
    }
    EXPECT_FALSE(fs::exists("absent.k7"));
    EXPECT_FALSE(fs::exists("texte.k7"));
}

// A recording whose name ends in .k7 would be replaced by its own image:
// it is refused and left as it was.
TEST(RescueRun, NeverReplacesItsOwnInput) {
    CurrentScratchFolder folder;
    const Bytes file = wav_of(rescue_test::tape_samples(IMAGE));
    write_bytes("bande.k7", file);
    const Output output = run_rescue_captured({"bande.k7"});
    EXPECT_EQ(output.status, RESCUE_FAILED);
    EXPECT_NE(output.text.find("\nErreur : bande.k7 serait remplace par sa propre image K7"),
              std::string::npos);
    EXPECT_EQ(read_bytes("bande.k7"), file);
}

namespace {

// A recording of `blocks` blocks of 256 bytes (170 make nearly 5 minutes,
// read in 3 segments), with a few dropouts.
Bytes long_samples(int blocks = 170) {
    Bytes samples = rescue_test::tape_samples(rescue_test::long_image(11, blocks));
    for (std::size_t at = 100000; at + 200 < samples.size(); at += 1234567) {
        std::fill(samples.begin() + static_cast<long>(at),
                  samples.begin() + static_cast<long>(at + 150), 128);
    }
    return samples;
}

} // namespace

// A long recording is read in segments by several threads; the blocks are
// exactly those of one reader, damage and retries included.
TEST(RescueRun, SegmentsReadLikeOneReader) {
    CurrentScratchFolder folder;
    const Bytes samples = long_samples();
    ASSERT_GT(samples.size(), 250u * 44100);
    write_bytes("longue.wav", wav_of(samples));
    std::vector<std::vector<BlockResult>> readings(2);
    for (unsigned readers : {1u, 4u}) {
        RescueReading reading;
        ASSERT_TRUE(decode_recording(
            "longue.wav", reading,
            [&](const BlockResult& block) { readings[readers == 1 ? 0 : 1].push_back(block); },
            readers));
    }
    ASSERT_EQ(readings[0].size(), readings[1].size());
    std::size_t damaged = 0;
    for (std::size_t i = 0; i < readings[0].size(); ++i) {
        const BlockResult& a = readings[0][i];
        const BlockResult& b = readings[1][i];
        EXPECT_TRUE(a.start == b.start && a.end == b.end && a.state == b.state &&
                    a.bytes == b.bytes)
            << i;
        EXPECT_TRUE(a.failure == b.failure && a.zero_length == b.zero_length &&
                    a.one_length == b.one_length && a.sync_length == b.sync_length &&
                    a.level == b.level)
            << i;
        damaged += a.state != BlockState::Ok;
    }
    EXPECT_GT(damaged, 0u);
}

namespace {

std::vector<BlockResult> blocks_read(const char* path, unsigned readers,
                                     const std::function<void()>& at_first_block, bool& whole) {
    std::vector<BlockResult> blocks;
    RescueReading reading;
    whole = decode_recording(
        path, reading,
        [&](const BlockResult& block) {
            if (blocks.empty()) {
                at_first_block();
            }
            blocks.push_back(block);
        },
        readers);
    EXPECT_EQ(reading.read_failed, !whole);
    return blocks;
}

} // namespace

// The recording is read through the file opened once: its name removed
// while it is read (or renamed, or given to another file) changes nothing,
// by one reader or several (each segment once opened it again by its name,
// and a segment it could not open was dropped without a word).
TEST(RescueRun, RecordingRemovedWhileReadIsReadWhole) {
    CurrentScratchFolder folder;
    write_bytes("longue.wav", wav_of(long_samples()));
    bool whole = false;
    const std::vector<BlockResult> reference = blocks_read(
        "longue.wav", 1, [] {}, whole);
    ASSERT_TRUE(whole);
    for (unsigned readers : {1u, 4u}) {
        SCOPED_TRACE(readers);
        write_bytes("longue.wav", wav_of(long_samples()));
        const std::vector<BlockResult> blocks = blocks_read(
            "longue.wav", readers, [] { fs::remove("longue.wav"); }, whole);
        EXPECT_TRUE(whole);
        ASSERT_EQ(blocks.size(), reference.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_TRUE(blocks[i].start == reference[i].start &&
                        blocks[i].bytes == reference[i].bytes)
                << i;
        }
    }
}

// A recording cut while it is read is an error for that recording, never
// a recording with a part missing, by one reader or several
// (fault_tests: the run then keeps the old K7 file, with exit status 1).
// Twelve minutes make six segments: when the first block is handed on, the
// second reader has read two or three at most, and the others are read
// after the cut.
TEST(RescueRun, RecordingCutWhileReadIsAReadError) {
    CurrentScratchFolder folder;
    const Bytes file = wav_of(long_samples(420));
    for (unsigned readers : {1u, 2u}) {
        SCOPED_TRACE(readers);
        write_bytes("longue.wav", file);
        bool whole = true;
        blocks_read(
            "longue.wav", readers, [&] { fs::resize_file("longue.wav", file.size() / 4); }, whole);
        EXPECT_FALSE(whole);
    }
}

// magnetrix itself: a wrong rescue command line prints the usage and exits
// with status 2, touching nothing.
TEST(RescueRun, CommandLineErrors) {
    CurrentScratchFolder folder;
    for (const char* arguments :
         {"--rescue", "--rescue --bogus a.wav", "--rescue a.wav --report", "--open a.wav"}) {
        const std::string command =
            "'" + std::string(MAGNETRIX_PROGRAM) + "' " + arguments + " > out.txt 2> err.txt";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << arguments;
        EXPECT_EQ(WEXITSTATUS(status), 2) << arguments;
        const Bytes err = read_bytes("err.txt");
        EXPECT_NE(std::string(err.begin(), err.end()).find("Utilisation : magnetrix"),
                  std::string::npos);
        EXPECT_TRUE(read_bytes("out.txt").empty());
    }
    EXPECT_FALSE(fs::exists("a.k7"));
    const std::string command =
        "'" + std::string(MAGNETRIX_PROGRAM) + "' --report=r.csv -- a.wav --rescue > out.txt";
    // Options after "--" are names: this is no rescue, and r.csv no report.
    EXPECT_NE(std::system(command.c_str()), 0);
}

// --merge: two takes of one tape, each damaged elsewhere, the second one
// started in the leader, make one whole image; the whole transcript and the
// report. No take gets an image of its own.
TEST(RescueMerge, TranscriptOfTwoTakes) {
    CurrentScratchFolder folder;
    write_bytes("prise1.wav", wav_of(damaged_samples()));
    Bytes later = with_dropout(IMAGE, 0);
    later.erase(later.begin(), later.begin() + 1000 + 75 * 120);
    write_bytes("prise2.wav", wav_of(later));
    RescueOptions options;
    options.merge_path = "tout.k7";
    options.report_path = "rapport.csv";
    const Output output = run_rescue_captured({"prise1.wav", "prise2.wav"}, options);
    EXPECT_EQ(output.status, RESCUE_ALL_OK);
    EXPECT_EQ(output.text, "\nMAGNETRIX   Sauvetage des blocs de cassettes Hector endommagees\n"
                           "\n*********************************** Prise 1 : prise1.wav"
                           "\nFormat : 44100 echantillons par seconde, 8 bits, 1 voie"
                           "\nBlocs lus : 4, blocs OK : 3\n"
                           "\n*********************************** Prise 2 : prise2.wav"
                           "\nFormat : 44100 echantillons par seconde, 8 bits, 1 voie"
                           "\nBlocs lus : 4, blocs OK : 3\n"
                           "\n*********************************** Cassette fusionnee : tout.k7\n"
                           "\nBloc  Taille  Etat                            Prises OK"
                           "\n   1       5  OK (prise 1)                    1"
                           "\n   2       1  OK (prise 1)                    1, 2"
                           "\n   3       3  OK (prise 2)                    2"
                           "\n   4       2  OK (prise 1)                    1, 2"
                           "\n"
                           "\nBlocs OK : 4, blocs endommages : 0, blocs manquants : 0"
                           "\nImage K7 ecrite : tout.k7 (4 blocs)\n"
                           "\nRapport ecrit : rapport.csv\n");
    EXPECT_EQ(read_bytes("tout.k7"), IMAGE);
    EXPECT_EQ(text_of("rapport.csv"),
              "\xEF\xBB\xBF"
              "fichier;bloc;debut;fin;debut (s);fin (s);taille;etat;raison;prises_ok\r\n"
              "prise1.wav;1;00:00.363;00:00.402;\"0,363\";\"0,402\";5;OK;;1\r\n"
              "prise1.wav;2;00:00.409;00:00.420;\"0,409\";\"0,420\";1;OK;;1 2\r\n"
              "prise2.wav;3;00:00.200;00:00.225;\"0,200\";\"0,225\";3;OK;;2\r\n"
              "prise1.wav;4;00:00.458;00:00.477;\"0,458\";\"0,477\";2;OK;;1 2\r\n");
    EXPECT_FALSE(fs::exists("prise1.k7"));
    EXPECT_FALSE(fs::exists("prise2.k7"));
}

// Two OK copies that differ: neither is written without --keep-damaged,
// the first take's with it; the block is to be recorded again. A take of
// another tape is left out, and says so.
TEST(RescueMerge, ConflictsAndATakeOfAnotherTape) {
    CurrentScratchFolder folder;
    Bytes altered = IMAGE;
    altered.back() = 'L';
    write_bytes("prise1.wav", wav_of(rescue_test::tape_samples(IMAGE)));
    write_bytes("prise2.wav", wav_of(rescue_test::tape_samples(altered)));
    const Bytes other = {4, 'F', 'A', 'C', 'E', 3, 'X', 'Y', 'Z', 2, 'N', 'O'};
    write_bytes("autre.wav", wav_of(rescue_test::tape_samples(other)));
    RescueOptions options;
    options.merge_path = "tout.k7";
    const Output output = run_rescue_captured({"prise1.wav", "autre.wav", "prise2.wav"}, options);
    EXPECT_EQ(output.status, RESCUE_SOME_DAMAGED);
    for (const char* line :
         {"\nAttention : la prise 2 (autre.wav) ne s'accorde pas avec les autres (une autre "
          "cassette ?) : elle est laissee de cote\n",
          "\n   4       2  CONFLIT (prises 1 et 3)         1, 3",
          "\nBlocs OK : 3, blocs endommages : 1, blocs manquants : 0"
          "\nA reenregistrer : bloc 4, de 00:00.458 a 00:00.477 dans la prise 1 (prise1.wav)"
          "\nImage K7 ecrite : tout.k7 (3 blocs)\n"}) {
        EXPECT_NE(output.text.find(line), std::string::npos) << line << output.text;
    }
    EXPECT_EQ(read_bytes("tout.k7"), blocks_bytes({0, 1, 2}));
    options.keep_damaged = true;
    EXPECT_EQ(run_rescue_captured({"prise1.wav", "autre.wav", "prise2.wav"}, options).status,
              RESCUE_SOME_DAMAGED);
    EXPECT_EQ(read_bytes("tout.k7"), IMAGE);

    // The page: the merged tape first, its blocks by their state, each
    // leading to the take it lies in; then each take as a recording alone.
    options.report_path = "fusion.html";
    EXPECT_EQ(run_rescue_captured({"prise1.wav", "autre.wav", "prise2.wav"}, options).status,
              RESCUE_SOME_DAMAGED);
    const std::string page = text_of("fusion.html");
    const std::size_t merged = page.find("<section class=\"recording merged\"");
    ASSERT_NE(merged, std::string::npos);
    for (const char* part :
         {"<h2>Cassette fusionnée : tout.k7</h2>",
          "Blocs OK : 3, blocs endommagés : 1, blocs manquants : 0",
          "la prise 2 (autre.wav) ne s&#39;accorde pas avec les autres",
          "<tr class=\"conflict\"><td><button type=\"button\" class=\"pick\">4</button></td>"
          "<td>2</td><td>CONFLIT (prises 1 et 3)</td><td>1, 3</td><td><button type=\"button\" "
          "class=\"jump\" data-take=\"1\" data-start=\"0.4582\">prise 1, de 00:00.458 à "
          "00:00.477</button></td></tr>",
          "bloc 4 : de 00:00.458 à 00:00.477 dans la prise 1</button>",
          "<section class=\"recording\" id=\"enregistrement-3\" data-take=\"2\">\n<h2>Prise 2 : "
          "autre.wav</h2>"}) {
        EXPECT_NE(page.find(part, merged), std::string::npos) << part;
    }
    EXPECT_EQ(count_of(page, "<section class=\"recording\" id=\"enregistrement-"), 3u);
}

// Exit 1 when no take could be read, 3 when no block is OK: in both cases
// an old image stays as it was.
TEST(RescueMerge, NothingToWriteLeavesTheOldImage) {
    CurrentScratchFolder folder;
    write_bytes("tout.k7", {1, 2});
    write_bytes("silence.wav", wav_of(Bytes(44100, 128)));
    RescueOptions options;
    options.merge_path = "tout.k7";
    const Output none = run_rescue_captured({"absent.wav", "silence.wav"}, options);
    EXPECT_EQ(none.status, RESCUE_FAILED);
    EXPECT_NE(none.text.find("\nErreur : impossible d'ouvrir absent.wav\n"), std::string::npos);
    EXPECT_NE(none.text.find("\nAucun bloc trouve dans cette prise\n"), std::string::npos);
    EXPECT_NE(none.text.find("\nAucune prise lue : tout.k7 n'est pas ecrit\n"), std::string::npos);
    // Only the third block, damaged in both takes.
    Bytes samples = damaged_samples();
    const std::vector<BlockResult> blocks = rescue_test::decode(samples);
    samples.erase(samples.begin() + static_cast<long>(blocks[3].start), samples.end() - 1000);
    samples.erase(samples.begin() + 1000,
                  samples.begin() + static_cast<long>(blocks[2].start) - 75 * 8);
    write_bytes("bloc3.wav", wav_of(samples));
    write_bytes("encore.wav", wav_of(samples));
    const Output damaged = run_rescue_captured({"bloc3.wav", "encore.wav"}, options);
    EXPECT_EQ(damaged.status, RESCUE_SOME_DAMAGED);
    EXPECT_NE(damaged.text.find("\n   1       3  MANQUANT                        -\n"),
              std::string::npos)
        << damaged.text;
    EXPECT_NE(damaged.text.find("\nAucun bloc OK : tout.k7 n'est pas ecrit\n"), std::string::npos);
    EXPECT_EQ(read_bytes("tout.k7"), (Bytes{1, 2}));
}

// magnetrix itself: a take named twice, or an output or a report that
// would take the place of a take or of the image, is refused before anything
// is read, with exit status 2.
TEST(RescueMerge, CommandLinesRefusedBeforeAnythingIsRead) {
    CurrentScratchFolder folder;
    write_bytes("a.wav", wav_of(rescue_test::tape_samples(IMAGE)));
    write_bytes("b.wav", wav_of(rescue_test::tape_samples(IMAGE)));
    fs::create_symlink("a.wav", "lien.wav");
    const std::pair<const char*, const char*> cases[] = {
        {"--merge --keep-damaged a.wav b.wav",
         "valeur manquante pour --merge : --keep-damaged est une option"},
        {"--merge tout.k7 a.wav b.wav a.wav", "la prise a.wav est donnee deux fois"},
        {"--merge tout.k7 a.wav ./a.wav", "la prise ./a.wav est donnee deux fois"},
        {"--merge tout.k7 a.wav lien.wav", "la prise lien.wav est donnee deux fois"},
        {"--merge b.wav a.wav b.wav", "l'image b.wav remplacerait la prise b.wav"},
        {"--merge lien.wav a.wav", "l'image lien.wav remplacerait la prise a.wav"},
        {"--merge tout.k7 --report a.wav a.wav b.wav",
         "le rapport a.wav remplacerait la prise a.wav"},
        {"--merge tout.k7 --report tout.k7 a.wav",
         "le rapport tout.k7 remplacerait l'image tout.k7"},
    };
    const Bytes a = read_bytes("a.wav");
    for (const auto& [arguments, message] : cases) {
        const std::string command = "'" + std::string(MAGNETRIX_PROGRAM) + "' --rescue " +
                                    arguments + " > out.txt 2> err.txt";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << arguments;
        EXPECT_EQ(WEXITSTATUS(status), 2) << arguments;
        const std::string err = text_of("err.txt");
        EXPECT_EQ(err.substr(0, err.find('\n')), std::string("magnetrix : ") + message);
        EXPECT_NE(err.find("\nUtilisation : magnetrix"), std::string::npos) << err;
        EXPECT_TRUE(read_bytes("out.txt").empty()) << arguments;
    }
    EXPECT_FALSE(fs::exists("tout.k7"));
    EXPECT_FALSE(fs::exists("--keep-damaged"));
    EXPECT_EQ(read_bytes("a.wav"), a);
    EXPECT_EQ(read_bytes("b.wav"), a);
}
