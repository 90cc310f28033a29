#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/launcher_command.h"

using namespace console;

// The line sauvetage.exe starts magnetrix.exe with: each argument comes back
// whole from the split of the Windows C runtime, which a quote opens and
// closes, and where backslashes count only before a quote.
TEST(LauncherCommand, EveryArgumentArrivesWhole) {
    struct Case {
        std::wstring argument;
        std::wstring quoted;
    };
    const Case cases[] = {
        {L"face.wav", L"face.wav"},
        {L"C:\\bandes\\face A.wav", L"\"C:\\bandes\\face A.wav\""},
        {L"été\tdeux.wav", L"\"été\tdeux.wav\""},
        {L"", L"\"\""},
        {L"a\"b", L"\"a\\\"b\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
        {L"C:\\mes bandes\\", L"\"C:\\mes bandes\\\\\""},
        {L"C:\\sans\\blanc\\", L"C:\\sans\\blanc\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows_command_line(L"C:\\Programmes\\magnetrix.exe", {L"--rescue", c.argument}),
                  L"\"C:\\Programmes\\magnetrix.exe\" --rescue " + c.quoted);
    }
}
